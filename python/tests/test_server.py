"""The Python module on a PostgreSQL server: a store opened with the
server's connection string settles as the command line does there, and the
server's faults are finiquito.Error with their text, never the password."""

from decimal import Decimal

import pytest

import finiquito
from conftest import cli, cli_json


def test_a_settlement_on_a_server_is_what_the_command_line_prints(pg_cluster, server_demo):
    mine, theirs = server_demo
    with finiquito.open(mine) as store:
        explanation = store.explain("1001")
        result = store.settle()
    assert explanation.document() == cli_json("explain", theirs, "--employee", "1001", "--json")
    expected = cli_json("settle", theirs, "--global", "--json")
    assert result.document() == expected
    assert result.summary.headers_settled == expected["summary"]["headers_settled"] > 0
    assert all(isinstance(line.amount, Decimal) for line in result.lines)
    written = result.summary.lines_written + result.summary.lines_kept
    assert pg_cluster.sql(mine, 'SELECT count(*) FROM "LQD"') == str(written)


def test_a_database_created_on_a_server(pg_cluster):
    uri = pg_cluster.new_database()
    finiquito.create(uri)
    with pytest.raises(finiquito.Error, match="holds the tables of a finiquito database already"):
        finiquito.create(uri)
    with finiquito.open(uri) as store:
        with pytest.raises(finiquito.Error) as refused:
            store.settle()
    assert "VSY" in refused.value.text and refused.value.status == "error"


@pytest.mark.parametrize(
    "target, says",
    [
        ("postgresql://clerk:s3cret-horse@/postgres?host={host}&nonsense=1",
         "is not a valid PostgreSQL connection string"),
        ("postgresql://clerk:s3cret-horse@/nosuchdb?host={host}", '"nosuchdb" does not exist'),
        ("host={host} dbname=postgres user=clerk password=wrong-horse", "password authentication failed"),
    ],
)
def test_server_faults_are_errors_with_their_text(pg_cluster, target, says):
    pg_cluster.sql(pg_cluster.uri(), "DO $$ BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'clerk') "
                   "THEN CREATE ROLE clerk LOGIN PASSWORD 's3cret-horse'; END IF; END $$")
    with pytest.raises(finiquito.Error) as failed:
        finiquito.open(target.format(host=pg_cluster.folder))
    assert says in failed.value.text
    assert "horse" not in failed.value.text
    assert failed.value.status == "error"


def test_a_server_that_is_down(pg_cluster, server_demo):
    mine, _ = server_demo
    store = finiquito.open(mine)
    pg_cluster.halt()
    try:
        with pytest.raises(finiquito.Error, match="cannot connect to postgresql:///"):
            store.settle(dry_run=True)
        with pytest.raises(finiquito.Error, match="cannot connect to postgresql:///"):
            finiquito.open(mine)
    finally:
        pg_cluster.launch()
    assert store.settle(dry_run=True).summary.headers_settled > 0, "the server is back"
    store.close()
