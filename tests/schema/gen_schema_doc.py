#!/usr/bin/env python3
# Regenerates the table reference of docs/schema.md from the migrations: applies them to a
# scratch database, then writes every table's final columns, constraints, indexes and
# triggers. The hand-written part of the document (everything before "## Tables in use")
# is kept. Usage: tests/schema/gen_schema_doc.py [migrations dir] [schema.md]
import sqlite3, os, re, glob, sys, tempfile
here = os.path.dirname(os.path.abspath(__file__))
mig = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, '../../src/infrastructure/database/migrations')
doc = sys.argv[2] if len(sys.argv) > 2 else os.path.join(here, '../../docs/schema.md')
files = sorted(glob.glob(os.path.join(mig, '[0-9][0-9][0-9]_*.sql')))
tmp = tempfile.TemporaryDirectory()
db = os.path.join(tmp.name, 'schema.db')
first = {}   # (table, column) -> version
tfirst = {}
con = sqlite3.connect(db, isolation_level=None)
con.execute('PRAGMA foreign_keys=ON')
for f in files:
    v = int(os.path.basename(f)[:3])
    con.executescript('BEGIN DEFERRED;\n' + open(f).read() + '\n;COMMIT;')
    for (t,) in con.execute("select name from sqlite_master where type='table' and name not like 'sqlite_%' and name not like '%search_index%'"):
        tfirst.setdefault(t, v)
        for r in con.execute(f"pragma table_info('{t}')"):
            first.setdefault((t, r[1]), v)

def split_top(s):
    parts, depth, cur, q = [], 0, '', None
    for ch in s:
        if q:
            cur += ch
            if ch == q: q = None
            continue
        if ch in "'\"": q = ch; cur += ch; continue
        if ch == '(': depth += 1
        if ch == ')': depth -= 1
        if ch == ',' and depth == 0:
            parts.append(cur); cur = ''
        else:
            cur += ch
    parts.append(cur)
    return [re.sub(r'\s+', ' ', p).strip() for p in parts if p.strip()]

def checks(text):
    out = []
    for m in re.finditer(r'CHECK \(', text):
        i = m.end(); depth = 1; j = i
        while depth:
            if text[j] == '(': depth += 1
            elif text[j] == ')': depth -= 1
            j += 1
        out.append(text[i:j-1])
    return out

RETIRED = {'conversations','conversation_state_history','messages','message_attachments','message_reactions',
 'autoreply_rules','autoreply_executions','autoreply_action_runs','automation_workflows','automation_versions',
 'automation_executions','automation_execution_steps','followups','reminder_jobs','tasks','deals','deal_stage_history',
 'segments','campaign_recipient_events','lead_capture_settings','inbound_lead_events','pipelines','pipeline_stages',
 'quick_replies','search_rebuilds','search_source_revision'}
sections = {False: [], True: []}
out = []
tables = [r[0] for r in con.execute("select name from sqlite_master where type='table' and name not like 'sqlite_%' and sql not like 'CREATE VIRTUAL%' and name not like 'search_index%' order by name")]
# Full-text tables keep their rows in shadow tables named after them; both are described by hand.
virtual = [r[0] for r in con.execute("select name from sqlite_master where type='table' and sql like 'CREATE VIRTUAL%'")]
tables = [t for t in tables if not any(t.startswith(v + '_') for v in virtual)]
for t in tables:
    out = sections[t in RETIRED]
    sql = con.execute("select sql from sqlite_master where name=?", (t,)).fetchone()[0]
    body = sql[sql.index('(')+1: sql.rindex(')')]
    parts = split_top(body)
    cols = {r[1]: r for r in con.execute(f"pragma table_info('{t}')")}
    fks = {}
    for r in con.execute(f"pragma foreign_key_list('{t}')"):
        fks.setdefault(r[0], []).append(r)
    colfk = {}
    tblcons = []
    for p in parts:
        name = p.split(' ')[0]
        if name in cols:
            m = re.search(r'REFERENCES (\w+)\((\w+)\)(?: ON DELETE (SET NULL|CASCADE|RESTRICT))?', p)
            fk = ''
            if m: fk = f"{m.group(1)}({m.group(2)}) {('on delete ' + m.group(3).lower()) if m.group(3) else 'no action'}"
            colfk[name] = (fk, '; '.join(checks(p)), 'UNIQUE' in p.upper().split('CHECK')[0] and 'unique' or '')
        else:
            tblcons.append(p)
    vs = sorted({first[(t, c)] for c in cols} - {tfirst[t]})
    head = f"### `{t}` (v{tfirst[t]}" + (f"; columns added in {', '.join(map(str, vs))}" if vs else '') + ")"
    out.append(head)
    out.append('')
    out.append('| column | type | null / default | check | references | v |')
    out.append('|---|---|---|---|---|---|')
    for c, r in sorted(cols.items(), key=lambda kv: kv[1][0]):
        cid, name, typ, notnull, dflt, pk = r
        nd = []
        if pk == 1 and sum(1 for x in cols.values() if x[5]) == 1: nd.append('PK')
        elif pk: nd.append(f'PK part {pk}')
        if notnull: nd.append('not null')
        elif not pk: nd.append('null')
        if dflt is not None: nd.append(f'default {dflt}')
        fk, ck, uq = colfk.get(name, ('', '', ''))
        if uq: nd.append('unique')
        ck = ck.replace('|', '\\|')
        out.append(f"| `{name}` | {typ} | {', '.join(nd)} | {ck} | {fk} | {first[(t, name)]} |")
    extra = [c for c in tblcons if not c.upper().startswith('PRIMARY KEY')]
    if extra:
        out.append('')
        out.append('Table constraints: ' + '; '.join(c.replace('|','\\|') for c in extra))
    idx = con.execute("select name, sql from sqlite_master where type='index' and tbl_name=? and sql is not null order by name", (t,)).fetchall()
    if idx:
        out.append('')
        out.append('Indexes: ' + '; '.join(
            re.sub(r'\s+', ' ', re.sub(r'^CREATE (UNIQUE )?INDEX (IF NOT EXISTS )?(\w+)\s+ON \w+', lambda m: f"{'unique ' if m.group(1) else ''}`{m.group(3)}`", s)).strip()
            for n, s in idx))
    trg = con.execute("select name, sql from sqlite_master where type='trigger' and tbl_name=? order by name", (t,)).fetchall()
    if trg:
        items = []
        for n, s in trg:
            m = re.search(r"RAISE\(ABORT, '([^']*)'\)", s)
            hdr = re.search(r'(BEFORE|AFTER)\s+(INSERT|DELETE|UPDATE(?:\s+OF\s+[\w,\s]+?)?)\s+ON', s, re.S)
            ev = re.sub(r'\s+', ' ', hdr.group(1) + ' ' + hdr.group(2)).lower() if hdr else ''
            items.append(f"`{n}` ({ev})" + (f" aborts \"{m.group(1)}\"" if m else ''))
        out.append('')
        out.append('Triggers: ' + '; '.join(items))
    out.append('')
head = open(doc).read().split('## Tables in use')[0] if os.path.exists(doc) else '# Database schema\n\n'
body = ('## Tables in use\n\n' + '\n'.join(sections[False]) +
        '\n## Retired tables (data only; nothing but start-up seeding and migrations write them)\n\n' +
        '\n'.join(sections[True]))
con.close()
with open(doc, 'w') as f:
    f.write(head + body.rstrip('\n') + '\n')
