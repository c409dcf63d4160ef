"""The workbench's pages in headless Chromium, driven by Selenium: what a clerk
sees and does. Screenshots of every page, in Spanish, go to
FINIQUITO_SCREENSHOTS."""
import json
import os
import shutil
import sqlite3

import pytest

from support import PgCluster, Server, cli_json, copy_db, demo, run_cli, server_tables, tables, wait_for_hold, without_journal

webdriver = pytest.importorskip("selenium.webdriver", reason="python3-selenium is not installed")
from selenium.common.exceptions import NoAlertPresentException, StaleElementReferenceException  # noqa: E402
from selenium.webdriver.chrome.service import Service  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402
from selenium.webdriver.support import expected_conditions as EC  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

CHROMIUM = shutil.which("chromium") or "/usr/bin/chromium"
DRIVER = shutil.which("chromedriver") or "/usr/bin/chromedriver"
SHOTS = os.environ.get("FINIQUITO_SCREENSHOTS")
# A bound on each wait for the page, never a pause.
WAIT = 60


@pytest.fixture(scope="module")
def browser():
    if not (os.path.exists(CHROMIUM) and os.path.exists(DRIVER)):
        pytest.skip("chromium and chromium-driver are not installed")
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for arg in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage", "--disable-gpu",
                "--window-size=1280,800", "--lang=es", "--no-first-run", "--disable-extensions"):
        options.add_argument(arg)
    driver = webdriver.Chrome(service=Service(executable_path=DRIVER), options=options)
    driver.set_window_size(1280, 800)
    yield driver
    driver.quit()


def wait(driver, condition):
    # A table the page draws again meanwhile is looked at again.
    return WebDriverWait(driver, WAIT, ignored_exceptions=(StaleElementReferenceException,)).until(condition)


def ready(driver):
    wait(driver, lambda d: d.execute_script("return document.body.dataset.ready === 'true'"))


def visible_text(driver, selector):
    return wait(driver, EC.visibility_of_element_located((By.CSS_SELECTOR, selector))).text


def shot(driver, name):
    if not SHOTS:
        return
    os.makedirs(SHOTS, exist_ok=True)
    # The whole page at the window's width of 1280.
    height = driver.execute_script("return Math.max(document.body.scrollHeight, 800)")
    driver.set_window_size(1280, min(height, 4000))
    driver.save_screenshot(os.path.join(SHOTS, f"{name}.png"))
    driver.set_window_size(1280, 800)


def login(driver, server):
    driver.delete_all_cookies()
    driver.get(server.address)
    wait(driver, lambda d: "token=" not in d.current_url)
    ready(driver)


@pytest.fixture
def payroll(tmp_path):
    return demo(tmp_path / "payroll.db")


def no_alert(driver):
    try:
        driver.switch_to.alert
    except NoAlertPresentException:
        return True
    return False


def test_the_pages_in_spanish(browser, payroll, tmp_path):
    con = sqlite3.connect(payroll)
    con.execute("UPDATE EMP SET Nombre = '<script>alert(1)</script>' WHERE Empleado = '1003'")
    con.commit()
    con.close()
    run_cli("settle", payroll, "--employee", "1004")
    with Server(payroll, "--lang", "es") as server:
        login(browser, server)
        assert browser.current_url == server.base + "/"
        assert browser.find_element(By.TAG_NAME, "h1").text == "Nómina"
        counts = visible_text(browser, "#counts")
        assert "Empleados\n9" in counts and "Pendientes\n8" in counts and "Liquidado\n1" in counts
        assert "Aprobados\n0" in counts
        # Approved by the command line meanwhile: counted at the next visit.
        run_cli("approve", payroll, "--employee", "1004", "--by", "Ana Ruiz")
        browser.refresh()
        ready(browser)
        wait(browser, lambda d: "Aprobados\n1" in d.find_element(By.ID, "counts").text)
        wait(browser, lambda d: d.find_elements(By.CSS_SELECTOR, "#findings tbody tr"))
        finding = browser.find_element(By.CSS_SELECTOR, "#findings tbody tr a")
        assert finding.get_attribute("href").endswith("/employee/1005")
        shot(browser, "01-nomina")

        # The headers: searched from the keyboard, the hostile name shown as text.
        browser.find_element(By.CSS_SELECTOR, "[data-nav=headers]").send_keys(Keys.ENTER)
        ready(browser)
        wait(browser, lambda d: len(d.find_elements(By.CSS_SELECTOR, "#headers tbody tr")) == 9)
        wait(browser, lambda d: d.find_element(By.XPATH, "//table[@id='headers']//tr[td/a[text()='1003']]/td[2]").text
             == "<script>alert(1)</script>")
        assert no_alert(browser)
        refused = wait(browser, lambda d: "no:" in (t := d.find_element(
            By.XPATH, "//table[@id='headers']//tr[td/a[text()='1005']]").text) and t)
        assert "pensionado" in refused
        # Sorted by name from the keyboard, on the server.
        by_name = browser.find_element(By.CSS_SELECTOR, "button[data-sort=name]")
        by_name.send_keys(Keys.ENTER)
        wait(browser, lambda d: d.find_element(By.CSS_SELECTOR, "#headers tbody tr td:nth-child(2)").text
             == "<script>alert(1)</script>")
        assert browser.find_element(By.XPATH, "//button[@data-sort='name']/..").get_attribute("aria-sort") == "ascending"
        shot(browser, "02-encabezados")
        # The employee's page and its statement show the name as text too.
        browser.get(server.base + "/employee/1003")
        ready(browser)
        wait(browser, lambda d: d.find_element(By.ID, "employee-title").text.endswith("<script>alert(1)</script>"))
        browser.switch_to.frame(browser.find_element(By.ID, "statement"))
        assert "<script>alert(1)</script>" in wait(browser, lambda d: d.find_element(By.TAG_NAME, "body").text)
        browser.switch_to.default_content()
        assert no_alert(browser)
        browser.get(server.base + "/headers")
        ready(browser)
        box = browser.find_element(By.ID, "q")
        box.send_keys("rojas", Keys.ENTER)
        wait(browser, lambda d: len(d.find_elements(By.CSS_SELECTOR, "#headers tbody tr")) == 1)
        wait(browser, lambda d: d.find_element(By.CSS_SELECTOR, "#headers tbody a").click() or True)

        # An employee: the lines agree with explain --json, a worksheet opens under its line.
        ready(browser)
        assert browser.current_url.endswith("/employee/1002")
        wait(browser, lambda d: d.find_elements(By.CSS_SELECTOR, "#lines tbody tr.line"))
        x = cli_json("--lang", "es", "explain", payroll, "--employee", "1002", "--json")
        shown = [r.find_elements(By.TAG_NAME, "td") for r in browser.find_elements(By.CSS_SELECTOR, "#lines tbody tr.line")]
        assert [c[0].text for c in shown] == [l["concept"] for l in x["lines"]]
        assert [c[5].text.replace(" −", "") for c in shown] == [f"{round(l['amount']):,}".replace(",", ".") for l in x["lines"]]
        net = f"{round(x['totals']['net_pay']):,}".replace(",", ".")
        assert net in browser.find_element(By.CSS_SELECTOR, "#lines tfoot").text
        # From the keyboard: the worksheet's button takes Enter.
        first = browser.find_element(By.CSS_SELECTOR, "#lines tbody tr.line button")
        first.send_keys(Keys.ENTER)
        sheet = wait(browser, EC.visibility_of_element_located((By.ID, "worksheet-0")))
        assert first.get_attribute("aria-expanded") == "true"
        assert len(sheet.find_elements(By.CSS_SELECTOR, "li")) == len(x["lines"][0]["steps"])
        # The statement as the company issues it, and the dry run's own figures.
        settle = cli_json("--lang", "es", "settle", payroll, "--employee", "1002", "--dry-run", "--json")
        browser.switch_to.frame(browser.find_element(By.ID, "statement"))
        statement = wait(browser, lambda d: d.find_element(By.TAG_NAME, "body").text)
        browser.switch_to.default_content()
        assert net in statement and "Carlos Rojas" in statement
        assert round(settle["summary"]["net_pay"]) == round(x["totals"]["net_pay"])
        shot(browser, "03-empleado")

        # What if: two dates side by side.
        for field, value in (("wi-date1", "2024-06-30"), ("wi-date2", "2024-12-31")):
            browser.execute_script("arguments[0].value = arguments[1]", browser.find_element(By.ID, field), value)
        browser.find_element(By.CSS_SELECTOR, "#whatif button").click()
        wait(browser, EC.visibility_of_element_located((By.ID, "comparison")))
        c = cli_json("compare", payroll, "--employee", "1002", "--date", "2024-06-30", "--date", "2024-12-31", "--json")
        heads = browser.find_elements(By.CSS_SELECTOR, "#comparison thead th")
        assert len(heads) == 2 + len(c["scenarios"])
        if browser.find_element(By.ID, "messages").get_attribute("open") is not None:
            browser.find_element(By.ID, "messages-close").click()
        shot(browser, "04-empleado-que-pasa-si")

        # Liabilities with the CSV link.
        browser.get(server.base + "/liabilities")
        ready(browser)
        browser.find_element(By.CSS_SELECTOR, "#provision-form button").click()
        totals = visible_text(browser, "#provision-totals")
        p = cli_json("provision", payroll, "--as-of", browser.find_element(By.ID, "as-of").get_attribute("value"), "--json")
        assert f"{round(p['totals']['net']):,}".replace(",", ".") in totals
        assert "/api/provision.csv?as_of=" in browser.find_element(By.ID, "provision-csv").get_attribute("href")
        shot(browser, "05-pasivos")

        # An import that is refused: the errors by line, nothing loaded.
        bad = tmp_path / "empleados.csv"
        bad.write_text("Empleado,Nombre,F_Ingreso\nN1,Ana,2020-01-31\nN2,Luis,2020-02-30\n")
        browser.get(server.base + "/import")
        ready(browser)
        browser.find_element(By.ID, "file").send_keys(str(bad))
        browser.find_element(By.ID, "import-button").click()
        errors = visible_text(browser, "#import-errors")
        assert errors.startswith("empleados.csv: 1 fila(s) errónea(s), no se cargó nada") and "línea 3: columna F_Ingreso" in errors
        assert len(tables(payroll)["EMP"]) == 9
        shot(browser, "06-importar")

        browser.get(server.base + "/run")
        ready(browser)
        shot(browser, "07-liquidacion-global")
        assert no_alert(browser)


def test_settling_from_the_page_gives_the_database_of_the_command_line(browser, payroll, tmp_path):
    reference = copy_db(payroll, tmp_path / "reference.db")
    with Server(payroll, "--lang", "es") as server:
        login(browser, server)
        browser.get(server.base + "/employee/1002")
        ready(browser)
        wait(browser, lambda d: d.find_elements(By.CSS_SELECTOR, "#lines tbody tr.line"))
        browser.find_element(By.ID, "settle").click()
        dialog = wait(browser, EC.visibility_of_element_located((By.ID, "messages")))
        assert "Empleado sin registro de vacaciones pagadas" in dialog.text
        browser.find_element(By.ID, "messages-close").click()
        wait(browser, lambda d: d.find_elements(By.CSS_SELECTOR, "#stored tbody tr"))
        assert len(browser.find_elements(By.CSS_SELECTOR, "#stored tbody tr")) == 10
        run_cli("settle", reference, "--employee", "1002", "--json")
        assert tables(payroll) == tables(reference)
        # Approved from the page: on the record, and verified.
        wait(browser, lambda d: len(d.find_elements(By.CSS_SELECTOR, "#history tbody tr")) == 1)
        browser.find_element(By.ID, "approve-by").send_keys("Ana Ruiz", Keys.ENTER)
        wait(browser, lambda d: len(d.find_elements(By.CSS_SELECTOR, "#history tbody tr")) == 2)
        assert "aprobado" in browser.find_element(By.CSS_SELECTOR, "#history tbody tr:nth-child(2)").text
        browser.find_element(By.ID, "verify").click()
        wait(browser, lambda d: "Verificado: 1" in d.find_element(By.ID, "history-status").text)
        shot(browser, "11-empleado-aprobado")
    assert cli_json("history", payroll, "--employee", "1002", "--json")["entries"][1]["by"] == "Ana Ruiz"


def test_a_global_run_from_the_page(browser, tmp_path):
    db = tmp_path / "many.db"
    run_cli("gen", db, "--employees", "200", "--seed", "5")
    before = tables(db)
    reference = copy_db(db, tmp_path / "reference.db")
    expected = cli_json("settle", reference, "--global", "--quiet", "--json")["summary"]
    after = tables(reference)
    fifo = str(tmp_path / "hold")
    os.mkfifo(fifo + "-50")
    env = {"FINIQUITO_TEST_HOLD": f"50:{fifo}", "FINIQUITO_TEST_BATCH": "1"}
    with Server(db, "--lang", "es", env=env) as server:
        login(browser, server)
        browser.get(server.base + "/run")
        ready(browser)
        # Held after the 50th header: the page shows how far the run is, and
        # a cancel stops it there.
        browser.find_element(By.ID, "start").click()
        held = wait_for_hold(fifo, 50)
        try:
            wait(browser, lambda d: "Liquidando: 50 de 200 encabezados" in d.find_element(By.ID, "progress-label").text)
            assert browser.find_element(By.ID, "progress").get_attribute("value") == "50"
            shot(browser, "08-liquidacion-global-en-curso")
            browser.find_element(By.ID, "cancel").click()
            wait(browser, lambda d: "deteniendo" in d.find_element(By.ID, "progress-label").text)
        finally:
            os.close(held)
        visible_text(browser, "#summary")
        assert "Detenida a petición suya después de 50 de 200" in browser.find_element(By.ID, "progress-label").text
        stored = tables(db)
        assert stored["LQE"][:50] == after["LQE"][:50] and stored["LQE"][50:] == before["LQE"][50:]
        # Started again, it runs to the end (its hold let go at once).
        browser.find_element(By.ID, "start").click()
        os.close(wait_for_hold(fifo, 50))
        wait(browser, lambda d: "Terminada: 200 de 200" in d.find_element(By.ID, "progress-label").text)
        summary = visible_text(browser, "#summary")
        bar = browser.find_element(By.ID, "progress")
        assert bar.get_attribute("value") == bar.get_attribute("max") == "200"
        shot(browser, "09-liquidacion-global-resumen")
    assert f"{expected['headers_settled']:,}".replace(",", ".") in summary
    assert f"{round(expected['net_pay']):,}".replace(",", ".") in summary
    # As the command line's run, the journal holding both runs.
    assert without_journal(tables(db)) == without_journal(after)
    assert len(tables(db)["JOURNAL"]) == 50 + len(after["JOURNAL"])


def test_without_the_token_the_pages_are_refused(browser, payroll):
    with Server(payroll, "--lang", "es") as server:
        browser.delete_all_cookies()
        browser.get(server.base + "/")
        assert "401" in wait(browser, lambda d: d.find_element(By.TAG_NAME, "h1")).text
        assert "token" in browser.find_element(By.ID, "message-text").text
        browser.get(server.base + "/?token=wrong")
        assert "401" in browser.find_element(By.TAG_NAME, "h1").text
        shot(browser, "10-sin-token")


def test_the_pages_over_a_payroll_on_a_postgresql_server(browser, payroll, tmp_path):
    cluster = PgCluster()
    try:
        uri, reference = cluster.new_database(payroll), cluster.new_database(payroll)
        with Server(uri, "--lang", "es") as server:
            login(browser, server)
            counts = visible_text(browser, "#counts")
            assert "Empleados\n9" in counts and "Pendientes\n9" in counts and "Aprobados\n0" in counts
            browser.get(server.base + "/headers")
            ready(browser)
            wait(browser, lambda d: len(d.find_elements(By.CSS_SELECTOR, "#headers tbody tr")) == 9)
            browser.get(server.base + "/employee/1002")
            ready(browser)
            wait(browser, lambda d: d.find_elements(By.CSS_SELECTOR, "#lines tbody tr.line"))
            x = cli_json("--lang", "es", "explain", uri, "--employee", "1002", "--json")
            shown = browser.find_elements(By.CSS_SELECTOR, "#lines tbody tr.line td:first-child")
            assert [c.text for c in shown] == [line["concept"] for line in x["lines"]]
            # Settled and approved from the page: the server's tables are the command line's.
            browser.find_element(By.ID, "settle").click()
            wait(browser, EC.visibility_of_element_located((By.ID, "messages")))
            browser.find_element(By.ID, "messages-close").click()
            wait(browser, lambda d: len(d.find_elements(By.CSS_SELECTOR, "#stored tbody tr")) == 10)
            run_cli("settle", reference, "--employee", "1002")
            assert server_tables(uri, tmp_path) == server_tables(reference, tmp_path)
            wait(browser, lambda d: len(d.find_elements(By.CSS_SELECTOR, "#history tbody tr")) == 1)
            # On a server the approval is signed by the role connected.
            browser.find_element(By.ID, "approve-by").send_keys("postgres", Keys.ENTER)
            wait(browser, lambda d: len(d.find_elements(By.CSS_SELECTOR, "#history tbody tr")) == 2)
            browser.get(server.base + "/")
            ready(browser)
            wait(browser, lambda d: "Aprobados\n1" in d.find_element(By.ID, "counts").text)
            assert "Liquidado\n1" in browser.find_element(By.ID, "counts").text
            shot(browser, "12-nomina-postgresql")
    finally:
        cluster.close()
