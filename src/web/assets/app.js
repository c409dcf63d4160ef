// The workbench's pages. Every text from the database is put in the page as
// text (textContent), never as markup.
'use strict';

let TEXTS = {};
const t = (english) => TEXTS[english] || english;
const LANG = document.documentElement.lang || 'en';
const CSRF = document.querySelector('meta[name="csrf-token"]').content;
const READ_ONLY = document.querySelector('meta[name="read-only"]').content === 'true';
const $ = (id) => document.getElementById(id);
// A translated text with its {} filled in order.
const fill = (text, ...args) => { let i = 0; return text.replace(/\{\}/g, () => String(args[i++])); };

function el(tag, attrs, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs || {})) {
    if (v === null || v === undefined || v === false) continue;
    if (k === 'class') e.className = v;
    else if (k === 'text') e.textContent = v;
    else e.setAttribute(k, v === true ? '' : v);
  }
  for (const c of children) if (c !== null && c !== undefined) e.append(c instanceof Node ? c : String(c));
  return e;
}

const amountFormat = new Intl.NumberFormat(LANG === 'es' ? 'es-CO' : 'en-US', { maximumFractionDigits: 0 });
const decimalFormat = new Intl.NumberFormat(LANG === 'es' ? 'es-CO' : 'en-US', { minimumFractionDigits: 2, maximumFractionDigits: 2 });
// Amounts rounded half away from zero, as the statements round them.
const amount = (v) => amountFormat.format(Math.sign(v) * Math.round(Math.abs(v)));
const decimal = (v) => decimalFormat.format(v);
function date(iso) {
  if (!iso) return '';
  if (LANG !== 'es') return iso;
  const [y, m, d] = iso.split('-');
  return `${d}/${m}/${y}`;
}
function value(v) {
  if (v === null || v === undefined) return '';
  if (typeof v === 'boolean') return v ? t('yes') : t('no');
  if (typeof v === 'number') return Number.isInteger(v) ? amount(v) : decimal(v);
  if (/^\d{4}-\d\d-\d\d$/.test(v)) return date(v);
  return v;
}

class ApiError extends Error {
  constructor(status, text) { super(text); this.status = status; }
}
async function api(path, options = {}) {
  const init = { credentials: 'same-origin', headers: {} };
  if (options.method === 'POST') {
    init.method = 'POST';
    init.headers['X-CSRF-Token'] = CSRF;
    if (options.json !== undefined) {
      init.headers['Content-Type'] = 'application/json';
      init.body = JSON.stringify(options.json);
    } else if (options.body !== undefined) {
      init.headers['Content-Type'] = 'text/csv';
      init.body = options.body;
    }
  }
  const res = await fetch(path, init);
  let body = null;
  try { body = await res.json(); } catch (e) { body = null; }
  if (!res.ok) throw new ApiError(res.status, body && body.error ? body.error : `HTTP ${res.status}`);
  return body;
}
function showError(target, e) {
  target.hidden = false;
  target.textContent = e.message;
}
function params(obj) {
  const p = new URLSearchParams();
  for (const [k, v] of Object.entries(obj)) {
    if (Array.isArray(v)) v.forEach((x) => p.append(k, x));
    else if (v !== undefined && v !== null && v !== '') p.append(k, v);
  }
  return p.toString();
}
function facts(dl, pairs) {
  dl.replaceChildren();
  for (const [k, v] of pairs) dl.append(el('dt', { text: k }), el('dd', { text: v }));
}
const stateText = (s) => ({ pending: t('pending'), settled: t('settled'), closed: t('closed') }[s] || s);
const stateBadge = (s) => el('span', { class: `state ${s}`, text: stateText(s) });
const employeeLink = (code) => el('a', { href: `/employee/${encodeURIComponent(code)}`, text: code });

// The messages of a run, as the system shows them: caption, icon, text
// ("|" is a line break).
function messageItem(m) {
  const icons = { information: 'i', question: '?', none: '' };
  const li = el('li', {});
  li.append(el('span', { class: `icon ${m.icon}`, 'aria-label': m.icon === 'none' ? null : m.icon === 'question' ? t('Question') : t('Information'), text: icons[m.icon] || '' }));
  const body = el('span', {});
  if (m.caption) body.append(el('span', { class: 'caption', text: m.caption }));
  m.text.split('|').forEach((part, i) => { if (i) body.append(el('br')); body.append(part); });
  if (m.employee) body.append(' (', employeeLink(m.employee), ')');
  li.append(body);
  return li;
}
function showMessages(messages, title) {
  if (!messages.length) return;
  $('messages-title').textContent = title || t('Messages');
  $('messages-list').replaceChildren(...messages.map(messageItem));
  $('messages').showModal();
  $('messages-close').focus();
}

// --- the payroll -------------------------------------------------------------

async function payrollPage() {
  try {
    const o = await api('/api/overview');
    facts($('company'), [[t('Name'), o.company.name || '—'], [t('Tax identifier'), o.company.tax_id || '—'],
      [t('Address'), [o.company.address, o.company.city].filter(Boolean).join(', ') || '—'], [t('Database'), o.database]]);
    facts($('counts'), [[t('Employees'), amount(o.employees)], [t('Settlement headers'), amount(o.headers)],
      [t('Pending'), amount(o.pending)], [t('Settled'), amount(o.settled)], [t('Approved'), amount(o.approved)],
      [t('Closed'), amount(o.closed)]]);
  } catch (e) { showError($('load-error'), e); }
  try {
    const c = await api('/api/check');
    $('check-summary').textContent = c.problems === 0
      ? t('No problems found.') + ' ' + t('Notes') + ': ' + c.notes
      : t('Problems') + ': ' + c.problems + ' · ' + t('Notes') + ': ' + c.notes;
    const rows = c.findings.map((f, i) => {
      const code = f.key.split(' ')[0];
      const linked = ['EMP', 'LQE', 'LQD', 'HSL', 'CES', 'VAC', 'APE', 'AHE', 'MSP', 'EBE', 'OGR'].includes(f.table) && code;
      return el('tr', { id: `finding-${i}` },
        el('td', {}, el('span', { class: f.severity === 'problem' ? 'no' : '', text: f.severity === 'problem' ? t('problem') : t('note') })),
        el('td', { text: f.table }),
        el('td', {}, linked ? el('a', { href: `/employee/${encodeURIComponent(code)}`, text: f.key }) : f.key || '—'),
        el('td', { text: f.text }), el('td', { text: f.fix }));
    });
    $('findings').tBodies[0].replaceChildren(...rows);
  } catch (e) { $('check-summary').textContent = e.message; }
}

// --- the headers -------------------------------------------------------------

async function headersPage() {
  const url = new URL(location.href);
  const state = { q: url.searchParams.get('q') || '', sort: 'employee', order: 'asc', offset: 0, limit: 25 };
  $('q').value = state.q;
  const table = $('headers');
  async function load() {
    try {
      const { again, ...query } = state;
      const r = await api('/api/headers?' + params(query));
      $('load-error').hidden = true;
      const rows = r.headers.map((h) => el('tr', {},
        el('td', {}, employeeLink(h.employee)), el('td', { text: h.name }), el('td', { text: date(h.date) }),
        el('td', { text: h.reason }), el('td', {}, stateBadge(h.state)),
        el('td', {}, h.state !== 'pending' ? '' : h.would_settle === null ? t('being checked...') : h.would_settle ? t('yes')
          : el('span', { class: 'no', text: t('no') + ': ' + h.why_not.join('; ') }))));
      table.tBodies[0].replaceChildren(...rows);
      const last = Math.min(r.offset + r.headers.length, r.total);
      $('page-info').textContent = r.total === 0 ? t('No header matches.')
        : fill(t('{}–{} of {}'), amount(r.offset + 1), amount(last), amount(r.total));
      // What check finds comes once it is worked out: asked again meanwhile.
      clearTimeout(state.again);
      if (r.headers.some((h) => h.would_settle === null)) state.again = setTimeout(load, 1000);
      $('prev').disabled = r.offset === 0;
      $('next').disabled = last >= r.total;
    } catch (e) { showError($('load-error'), e); }
  }
  $('search').addEventListener('submit', (ev) => { ev.preventDefault(); state.q = $('q').value.trim(); state.offset = 0; load(); });
  for (const b of table.querySelectorAll('th button')) {
    b.addEventListener('click', () => {
      const key = b.dataset.sort;
      state.order = state.sort === key && state.order === 'asc' ? 'desc' : 'asc';
      state.sort = key;
      state.offset = 0;
      for (const th of table.querySelectorAll('th[aria-sort]'))
        th.setAttribute('aria-sort', th.contains(b) ? (state.order === 'asc' ? 'ascending' : 'descending') : 'none');
      load();
    });
  }
  $('prev').addEventListener('click', () => { state.offset = Math.max(0, state.offset - state.limit); load(); });
  $('next').addEventListener('click', () => { state.offset += state.limit; load(); });
  await load();
}

// --- an employee -------------------------------------------------------------

function stepItem(s) {
  const li = el('li', {});
  li.append(el('strong', { text: s.name }));
  if (s.result) li.append(': ', el('span', { class: 'result', text: s.result.text || value(s.result.value) }));
  const inputs = s.inputs.filter((f) => f.key !== s.result?.key).map((f) => `${f.name} ${f.text || value(f.value)}`);
  if (s.level) inputs.push(`${t('level')}: ${s.level.name}`);
  if (s.from_concept) inputs.push(`${t('from')} ${s.from_concept}`);
  if (inputs.length) li.append(' ', el('span', { class: 'inputs', text: '(' + inputs.join('; ') + ')' }));
  if (s.rule) li.append(el('div', { class: 'inputs', text: s.rule.text }));
  return li;
}
function lineCells(l) {
  return [el('td', { text: l.concept }), el('td', { text: l.description + (l.by_hand || l.mark ? ' ' + t('(entered by hand)') : '') }),
    el('td', { class: 'num', text: decimal(l.base) }), el('td', { class: 'num', text: decimal(l.quantity) }),
    el('td', { class: 'num', text: decimal(l.rate) }),
    el('td', { class: 'num', text: amount(l.amount) + (l.kind === 'deduction' ? ' −' : '') })];
}
function totalRows(totals, columns) {
  return [[t('Earnings'), totals.earnings], [t('Deductions'), totals.deductions], [t('Total to pay'), totals.net_pay]]
    .map(([k, v]) => el('tr', {}, el('td', { colspan: columns - 2, class: 'num', text: k }), el('td', { class: 'num', text: amount(v) }), el('td', {})));
}

async function employeePage() {
  const code = decodeURIComponent(location.pathname.slice('/employee/'.length));
  let file, chosen = null;
  const status = $('explain-status');
  $('employee-title').textContent = `${t('Employee')} ${code}`;
  if (READ_ONLY) { $('settle').hidden = true; }
  async function loadFile() {
    file = await api('/api/employee?' + params({ employee: code }));
    $('employee-title').textContent = `${t('Employee')} ${file.employee} · ${file.name}`;
    facts($('employee-facts'), [[t('Identity document'), file.document || '—'], [t('Hire date'), date(file.hired) || '—'],
      [t('Payroll type'), file.payroll_type], [t('Payroll class'), file.payroll_class], [t('Contract type'), file.contract_type || '—']]);
    const rows = file.headers.map((h, i) => {
      const b = el('button', { type: 'button', text: t('Show'), 'aria-pressed': String(i === chosen) });
      b.addEventListener('click', () => choose(i));
      return el('tr', {}, el('td', { text: date(h.date) }), el('td', { text: h.reason }), el('td', { text: h.status }),
        el('td', {}, stateBadge(h.state)), el('td', {}, b));
    });
    $('employee-headers').tBodies[0].replaceChildren(...rows);
  }
  function showStored(h) {
    const stored = $('stored');
    stored.hidden = h.lines.length === 0;
    $('stored-none').hidden = h.lines.length > 0;
    stored.tBodies[0].replaceChildren(...h.lines.map((l) => el('tr', { class: l.by_hand ? 'by-hand' : '' }, ...lineCells(l), el('td', { text: l.note }))));
  }
  async function explain() {
    const h = file.headers[chosen];
    status.textContent = t('Working out the settlement...');
    const table = $('lines');
    table.tBodies[0].replaceChildren();
    table.tFoot.replaceChildren();
    try {
      const x = await api('/api/explain?' + params({ employee: file.employee, date: h.date }));
      const rows = [];
      x.lines.forEach((l, i) => {
        const sheet = el('tr', { class: 'worksheet', id: `worksheet-${i}`, hidden: true },
          el('td', { colspan: 7 }, el('ol', { class: 'steps' }, ...l.steps.map(stepItem))));
        const toggle = el('button', { type: 'button', 'aria-expanded': 'false', 'aria-controls': `worksheet-${i}`, text: t('Worksheet') });
        toggle.addEventListener('click', () => {
          sheet.hidden = !sheet.hidden;
          toggle.setAttribute('aria-expanded', String(!sheet.hidden));
        });
        rows.push(el('tr', { class: 'line', 'data-concept': l.concept }, ...lineCells(l), el('td', {}, toggle)), sheet);
      });
      for (const l of x.kept) rows.push(el('tr', { class: 'by-hand line', 'data-concept': l.concept }, ...lineCells({ ...l, by_hand: true }), el('td', {})));
      table.tBodies[0].replaceChildren(...rows);
      table.tFoot.replaceChildren(...totalRows(x.totals, 7));
      status.textContent = x.settled ? t('Worked out without writing anything.')
        : t('This header would not be settled') + ': ' + x.eligibility.reasons.join('; ');
    } catch (e) { status.textContent = e.message; }
  }
  async function loadHistory() {
    try {
      const h = await api('/api/history?' + params({ employee: file.employee }));
      const actions = { settle: t('settled'), approve: t('approved'), reopen: t('reopened') };
      $('history').tBodies[0].replaceChildren(...h.entries.map((e) => el('tr', {},
        el('td', { text: e.sequence }), el('td', { text: actions[e.action] || e.action }), el('td', { text: date(e.date) }),
        el('td', { text: e.time }), el('td', { text: e.by ? `${e.by} (${e.user})` : e.user }),
        el('td', { text: e.action === 'reopen' ? e.note : e.command }),
        el('td', { class: 'num', text: e.net_after !== undefined ? amount(e.net_after) : '' }))));
    } catch (e) { $('history-status').textContent = e.message; }
  }
  async function change(path, body, done) {
    $('history-status').textContent = t('Working...');
    try {
      await api(path, { method: 'POST', json: body });
      $('history-status').textContent = done;
      await loadFile();
      choose(chosen);
    } catch (e) { $('history-status').textContent = e.message; }
  }
  $('approve-form').addEventListener('submit', (ev) => {
    ev.preventDefault();
    change('/api/approve', { employee: file.employee, date: file.headers[chosen].date, by: $('approve-by').value.trim() }, t('Approved.'));
  });
  $('reopen-form').addEventListener('submit', (ev) => {
    ev.preventDefault();
    change('/api/reopen', { employee: file.employee, date: file.headers[chosen].date, reason: $('reopen-reason').value.trim(),
      by: $('reopen-by').value.trim() }, t('Reopened.'));
  });
  $('verify').addEventListener('click', async () => {
    try {
      const v = await api('/api/verify?' + params({ employee: file.employee }));
      $('history-status').textContent = v.ok ? fill(t('Verified: {} approval(s) follow from the data.'), v.approvals)
        : v.differing.map((d) => `${date(d.date)}: ${d.text}`).concat(v.journal).join('; ');
    } catch (e) { $('history-status').textContent = e.message; }
  });
  if (READ_ONLY) { $('approve').disabled = true; $('reopen').disabled = true; }
  function choose(i) {
    chosen = i;
    const h = file.headers[i];
    for (const [j, b] of [...$('employee-headers').querySelectorAll('tbody button')].entries()) b.setAttribute('aria-pressed', String(j === i));
    $('settle').disabled = READ_ONLY;
    showStored(h);
    const q = params({ employee: file.employee, date: h.date });
    $('statement').src = '/api/statement?' + q;
    $('statement-html').href = '/api/statement?' + q;
    $('statement-pdf').href = '/api/statement?' + q + '&format=pdf';
    if (!$('wi-date1').value) $('wi-date1').value = h.date;
    loadHistory();
    explain();
  }
  $('preview').addEventListener('click', async () => {
    const h = file.headers[chosen];
    status.textContent = t('Working out the settlement...');
    try {
      const r = await api('/api/settle', { method: 'POST', json: { employee: file.employee, date: h.date, dry_run: true } });
      status.textContent = t('Dry run: nothing was written.') + ' ' + t('Total to pay') + ': ' + amount(r.summary.net_pay);
      showMessages(r.messages, t('Preview (dry run)'));
    } catch (e) { status.textContent = e.message; }
  });
  $('settle').addEventListener('click', async () => {
    const h = file.headers[chosen];
    status.textContent = t('Settling...');
    try {
      await api('/api/runs', { method: 'POST', json: { employee: file.employee, date: h.date, dry_run: false } });
      const p = await followRun((p) => { status.textContent = p.waiting || t('Settling...'); });
      if (p.status !== 200) { status.textContent = p.result.error; return; }
      const r = p.result;
      status.textContent = t('Settled') + ': ' + r.summary.headers_settled + ' · ' + t('lines written') + ': ' + r.summary.lines_written;
      await loadFile();
      choose(chosen);
      showMessages(r.messages, t('Settle'));
    } catch (e) { status.textContent = e.message; }
  });
  $('whatif').addEventListener('submit', async (ev) => {
    ev.preventDefault();
    const dates = [$('wi-date1').value, $('wi-date2').value].filter(Boolean);
    const reasons = [$('wi-reason1').value.trim(), $('wi-reason2').value.trim()].filter(Boolean);
    $('whatif-status').textContent = t('Working out the settlement...');
    try {
      const c = await api('/api/compare?' + params({ employee: file.employee, date: dates, reason: reasons }));
      const table = $('comparison');
      const heads = c.scenarios.map((s) => el('th', { scope: 'col', class: 'num' }, date(s.date), el('br'), s.reason || '—'));
      table.tHead.replaceChildren(el('tr', {}, el('th', { scope: 'col', text: t('Concept') }), el('th', { scope: 'col', text: t('Description') }), ...heads));
      table.tBodies[0].replaceChildren(...c.concepts.map((k) => el('tr', {}, el('td', { text: k.concept }), el('td', { text: k.description }),
        ...k.amounts.map((a, i) => el('td', { class: 'num', text: amount(a) + (i && k.differences[i] ? ` (${k.differences[i] > 0 ? '+' : ''}${amount(k.differences[i])})` : '') })))));
      table.tFoot.replaceChildren(el('tr', {}, el('td', { colspan: 2, text: t('Total to pay') }), ...c.totals.net_pay.map((n) => el('td', { class: 'num', text: amount(n) }))));
      table.hidden = false;
      $('whatif-status').textContent = '';
      showMessages(c.scenarios.flatMap((s) => s.messages), t('What if'));
    } catch (e) { $('whatif-status').textContent = e.message; }
  });
  try {
    await loadFile();
    if (file.headers.length) choose(file.headers.length - 1);
    else { status.textContent = t('This employee has no settlement header.'); $('preview').disabled = $('settle').disabled = true; }
  } catch (e) { showError($('load-error'), e); $('preview').disabled = $('settle').disabled = true; }
}

// Polls the server's run until it ends; `each` sees every progress.
async function followRun(each) {
  for (;;) {
    const p = await api('/api/runs/current');
    each(p);
    if (p.state === 'finished' || p.state === 'idle') return p;
    await new Promise((ok) => setTimeout(ok, 250));
  }
}

// --- the Global run ----------------------------------------------------------

async function runPage() {
  const label = $('progress-label'), bar = $('progress');
  if (READ_ONLY) { $('dry-run').checked = true; $('dry-run').disabled = true; }
  function show(p) {
    if (p.state === 'waiting') { label.textContent = p.waiting; return; }
    if (p.state !== 'running') return;
    bar.max = Math.max(p.total, 1);
    bar.value = p.done;
    let text = fill(t('Settling: {} of {} headers'), amount(p.done), amount(p.total));
    if (p.rate > 0) text += ' · ' + fill(t('{} per second'), amount(p.rate));
    if (p.seconds_left !== null && p.done > 0) {
      const s = Math.round(p.seconds_left);
      text += ' · ' + fill(t('about {} left'), `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`);
    }
    if (p.cancelled) text += ` · ${t('stopping after the employee being settled')}`;
    label.textContent = text;
  }
  function finished(p) {
    $('start').disabled = false;
    $('cancel').disabled = true;
    if (p.state !== 'finished' || p.kind !== 'global') { label.textContent = t('No run in progress.'); return; }
    if (p.status !== 200) { showError($('run-error'), new Error(p.result.error)); label.textContent = t('The run did not start.'); return; }
    const r = p.result, s = r.summary;
    bar.max = Math.max(p.total, 1);
    bar.value = p.done;
    label.textContent = fill(r.stopped ? t('Stopped at your request after {} of {} headers') : t('Done: {} of {} headers'),
      amount(p.done), amount(p.total));
    facts($('summary'), [[t('Headers settled'), amount(s.headers_settled)], [t('Headers refused'), amount(s.headers_refused)],
      [t('Not settled for their data'), amount(s.headers_not_settled_for_errors)], [t('Lines written'), amount(s.lines_written)],
      [t('Lines entered by hand, kept'), amount(s.lines_kept)], [t('Earnings'), amount(s.earnings)],
      [t('Deductions'), amount(s.deductions)], [t('Total to pay'), amount(s.net_pay)],
      [t('Dry run'), r.dry_run ? t('yes: nothing was written') : t('no')]]);
    const refused = s.refused.map((x) => el('li', {}, employeeLink(x.employee), ` ${date(x.date)}: ${x.reasons.join('; ')}`));
    const errors = (r.errors || []).map((x) => el('li', { class: 'no' }, employeeLink(x.employee), `: ${x.text}`));
    $('run-refused').replaceChildren(...refused, ...errors);
    $('run-messages').replaceChildren(...r.messages.map(messageItem));
    $('summary-box').hidden = false;
    $('summary-title').focus?.();
  }
  async function follow() {
    $('start').disabled = true;
    $('cancel').disabled = false;
    try { finished(await followRun(show)); } catch (e) { showError($('run-error'), e); $('start').disabled = false; }
  }
  $('run-form').addEventListener('submit', async (ev) => {
    ev.preventDefault();
    $('run-error').hidden = true;
    $('summary-box').hidden = true;
    try {
      await api('/api/runs', { method: 'POST', json: { global: true, dry_run: $('dry-run').checked, stop_on_error: $('stop-on-error').checked } });
      label.textContent = t('Starting...');
      await follow();
    } catch (e) { showError($('run-error'), e); }
  });
  $('cancel').addEventListener('click', async () => {
    try { show(await api('/api/runs/current/cancel', { method: 'POST', json: {} })); } catch (e) { showError($('run-error'), e); }
  });
  const p = await api('/api/runs/current');
  if (p.state === 'running' || p.state === 'waiting') { if (p.kind === 'global') await follow(); }
  else if (p.state === 'finished' && p.kind === 'global') finished(p);
}

// --- liabilities -------------------------------------------------------------

async function liabilitiesPage() {
  const d = new Date();
  $('as-of').value = `${d.getFullYear()}-12-31`;
  $('provision-form').addEventListener('submit', async (ev) => {
    ev.preventDefault();
    const q = params({ as_of: $('as-of').value, reason: $('reason').value.trim() || undefined });
    $('provision-status').textContent = t('Working out the settlement...');
    $('provision-result').hidden = true;
    try {
      const p = await api('/api/provision?' + q);
      facts($('provision-totals'), [[t('As of'), date(p.as_of)], [t('Employees'), amount(p.employees)], [t('Settled'), amount(p.settled)],
        [t('Hired after the date'), amount(p.hired_after)], [t('Earnings'), amount(p.totals.earnings)],
        [t('Deductions'), amount(p.totals.deductions)], [t('Net'), amount(p.totals.net)]]);
      $('provision-csv').href = '/api/provision.csv?' + q;
      $('provision-concepts').tBodies[0].replaceChildren(...p.concepts.map((c) => el('tr', {}, el('td', { text: c.concept }),
        el('td', { text: c.description }), el('td', { class: 'num', text: amount(c.employees) }), el('td', { class: 'num', text: amount(c.amount) + (c.kind === 'deduction' ? ' −' : '') }))));
      $('provision-groups').tBodies[0].replaceChildren(...p.groups.map((g) => el('tr', {}, el('td', { text: g.payroll_type }),
        el('td', { text: g.payroll_class }), el('td', { class: 'num', text: amount(g.employees) }), el('td', { class: 'num', text: amount(g.earnings) }),
        el('td', { class: 'num', text: amount(g.deductions) }), el('td', { class: 'num', text: amount(g.net) }))));
      $('provision-not-settled').replaceChildren(...p.not_settled.map((n) => el('li', {}, employeeLink(n.employee), ` ${n.name}: ${n.reasons.join('; ')}`)));
      $('provision-result').hidden = false;
      $('provision-status').textContent = '';
    } catch (e) { $('provision-status').textContent = e.message; }
  });
}

// --- import ------------------------------------------------------------------

async function importPage() {
  const o = await api('/api/overview');
  $('table').replaceChildren(...o.tables.map((name) => el('option', { value: name, text: name })));
  if (READ_ONLY) $('import-button').disabled = true;
  $('import-form').addEventListener('submit', async (ev) => {
    ev.preventDefault();
    const file = $('file').files[0];
    if (!file) return;
    const mode = document.querySelector('input[name="mode"]:checked').value;
    const q = params({ table: $('table').value, file: file.name, replace: mode === 'replace' ? 'true' : undefined,
      update: mode === 'update' ? 'true' : undefined, delimiter: $('delimiter').value, encoding: $('encoding').value,
      date_format: $('date-format').value, decimal_comma: $('decimal-comma').checked ? 'true' : undefined });
    $('import-errors').hidden = true;
    $('import-result').textContent = t('Loading...');
    try {
      const r = await api('/api/import?' + q, { method: 'POST', body: await file.arrayBuffer() });
      $('import-result').textContent = `${t('Rows loaded')}: ${amount(r.rows)} (${r.table})` + (mode === 'update' ? ` · ${t('replacing a row of the same key')}: ${amount(r.replaced)}` : '');
    } catch (e) {
      $('import-result').textContent = t('Nothing was loaded.');
      showError($('import-errors'), e);
    }
  });
}

async function main() {
  const page = document.body.dataset.page;
  for (const a of document.querySelectorAll('[data-nav]')) if (a.dataset.nav === page) a.setAttribute('aria-current', 'page');
  $('read-only-mark').hidden = !READ_ONLY;
  if (page === 'message') return;
  try { TEXTS = await api('/api/texts'); } catch (e) { TEXTS = {}; }
  const pages = { payroll: payrollPage, headers: headersPage, employee: employeePage, run: runPage, liabilities: liabilitiesPage, import: importPage };
  await pages[page]();
  document.body.dataset.ready = 'true';
}
main();
