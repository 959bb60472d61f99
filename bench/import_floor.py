#!/usr/bin/env python3
"""How fast the contact import's writes can be at best, with this schema.

Takes the database the import benchmark keeps after preparing its CSV
(PARLIVO_IMPORT_BENCH_KEEP=<file> build/bench/import_bench) and writes every
selected row the way the import job does (contact created or updated, primary
phone, tags, note, audit event, row status, full-text rows once per batch),
but set-based: a handful of INSERT ... SELECT and UPDATE ... FROM statements
per batch instead of a savepoint and a dozen statements per row, with no
application code in the loop. The same tables, indexes, triggers, CHECKs and
connection settings apply. What it leaves out (lead-source and tag rules,
custom fields, the per-row failure handling) only makes it cheaper, so its
time is a lower bound for the job's SQL, not a second implementation.

Usage: bench/import_floor.py <prepared.db> [batch size, default 200]
The input file is copied first and left unchanged.
"""
import itertools
import os
import shutil
import sqlite3
import sys
import tempfile
import time

NOW = 1_700_000_000_000
SELECTED = ("((status IN ('valid','invalid') AND resolution='create') "
            "OR (status='existing' AND resolution='update'))")


def ordered_ids():
    # Time-ordered ids like the application's UUID v7, so that new rows land at
    # the end of the primary-key index as they do there.
    for n in itertools.count(1):
        h = '%032x' % (0x019b0000000070008000000000000000 + n)
        yield f'{h[:8]}-{h[8:12]}-{h[12:16]}-{h[16:20]}-{h[20:]}'


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    batch = int(sys.argv[2]) if len(sys.argv) > 2 else 200
    work = tempfile.TemporaryDirectory()
    db = os.path.join(work.name, 'floor.db')
    shutil.copy(sys.argv[1], db)
    c = sqlite3.connect(db, isolation_level=None)
    for pragma in ('journal_mode=WAL', 'synchronous=NORMAL', 'cache_size=-65536', 'wal_autocheckpoint=16384',
                   'foreign_keys=ON', 'busy_timeout=5000'):
        c.execute('PRAGMA ' + pragma)
    session = c.execute('SELECT id FROM import_sessions ORDER BY created_at DESC LIMIT 1').fetchone()[0]
    ids = ordered_ids()
    c.execute('CREATE TEMP TABLE batch(row_id TEXT PRIMARY KEY, contact_id TEXT, note_id TEXT, audit_id TEXT, '
              'identifier_id TEXT, is_new INTEGER, nj TEXT)')
    source = ("(SELECT min(id) FROM lead_sources WHERE workspace_id='local' "
              "AND name=coalesce(nj->>'leadSource','Contact import') COLLATE NOCASE)")
    started = time.perf_counter()
    last, batches, written = 0, 0, 0
    while True:
        rows = c.execute('SELECT id, status, existing_contact_id, normalized_json, row_number FROM import_rows '
                         f'WHERE import_session_id=? AND row_number>? AND {SELECTED} ORDER BY row_number LIMIT ?',
                         (session, last, batch)).fetchall()
        if not rows:
            break
        last = rows[-1][4]
        batches += 1
        written += len(rows)
        c.execute('BEGIN')
        c.execute("INSERT INTO contact_search_deferrals(holder) VALUES('contact_import')")
        c.execute('DELETE FROM temp.batch')
        c.executemany('INSERT INTO temp.batch VALUES(?,?,?,?,?,?,?)',
                      [(rid, existing if status == 'existing' else next(ids), next(ids), next(ids), next(ids),
                        status != 'existing', nj) for rid, status, existing, nj, _ in rows])
        c.execute("INSERT INTO lead_sources(id,workspace_id,name,is_builtin,created_at) "
                  "SELECT lower(hex(randomblob(16))),'local',n,0,? FROM (SELECT DISTINCT nj->>'leadSource' n "
                  "FROM temp.batch WHERE nj->>'leadSource' IS NOT NULL) WHERE NOT EXISTS "
                  "(SELECT 1 FROM lead_sources l WHERE l.workspace_id='local' AND l.name=n COLLATE NOCASE)", (NOW,))
        c.execute(f"""INSERT INTO contacts(id,workspace_id,first_name,last_name,display_name,display_name_custom,company,
            job_title,email,country_code,lifetime_value_minor,currency_code,consent_state,created_at,updated_at,address,
            postal_code,country_name,country_iso_code,birthday,preferred_language,language_code,tax_number,contact_notes,
            source_id,customer_type,portable_payment_terms_days,is_incomplete)
            SELECT contact_id,'local',nj->>'firstName',nj->>'lastName',nj->>'displayName',0,nj->>'company',
              nj->>'jobTitle',nj->>'email',nj->>'countryCallingCode',0,nj->>'currencyCode',nj->>'consentState',?1,?1,
              nj->>'address',nj->>'postcode',nj->>'countryName',nj->>'countryCode',nj->>'birthday',nj->>'languageName',
              nj->>'languageCode',nj->>'taxNumber',nj->>'note',{source},nj->>'contactType',nj->>'paymentTermsDays',0
            FROM temp.batch WHERE is_new ORDER BY contact_id""", (NOW,))
        c.execute(f"""UPDATE contacts SET updated_at=?1, first_name=nj->>'firstName', last_name=nj->>'lastName',
            display_name=nj->>'displayName', company=nj->>'company', job_title=nj->>'jobTitle', email=nj->>'email',
            consent_state=nj->>'consentState', address=nj->>'address', postal_code=nj->>'postcode',
            country_name=nj->>'countryName', country_iso_code=nj->>'countryCode', birthday=nj->>'birthday',
            preferred_language=nj->>'languageName', language_code=nj->>'languageCode', tax_number=nj->>'taxNumber',
            contact_notes=nj->>'note', source_id={source}, customer_type=nj->>'contactType',
            portable_payment_terms_days=nj->>'paymentTermsDays'
            FROM temp.batch WHERE contacts.id=batch.contact_id AND NOT batch.is_new""", (NOW,))
        c.execute("""UPDATE contact_identifiers SET raw_value=nj->>'phone', normalized_value=nj->>'normalizedPhone',
            country_code=nj->>'countryCallingCode', is_primary=1 FROM temp.batch
            WHERE contact_identifiers.contact_id=batch.contact_id AND NOT batch.is_new AND identifier_type='phone'""")
        c.execute("""INSERT INTO contact_identifiers(id,contact_id,account_id,identifier_type,raw_value,normalized_value,
            country_code,is_primary,created_at) SELECT identifier_id,contact_id,NULL,'phone',nj->>'phone',
            nj->>'normalizedPhone',nj->>'countryCallingCode',1,? FROM temp.batch WHERE is_new""", (NOW,))
        c.execute("""INSERT OR IGNORE INTO tags(id,workspace_id,name,color,created_at)
            SELECT lower(hex(randomblob(16))),'local',t.value,'#16a34a',? FROM temp.batch, json_each(nj,'$.tags') t
            WHERE NOT EXISTS (SELECT 1 FROM tags WHERE workspace_id='local' AND name=t.value COLLATE NOCASE)
            GROUP BY lower(t.value)""", (NOW,))
        c.execute("""INSERT OR IGNORE INTO contact_tags(contact_id,tag_id,created_at)
            SELECT contact_id,(SELECT id FROM tags WHERE workspace_id='local' AND name=t.value COLLATE NOCASE
            ORDER BY id LIMIT 1),? FROM temp.batch, json_each(nj,'$.tags') t""", (NOW,))
        c.execute("""INSERT INTO notes(id,workspace_id,entity_type,entity_id,note_type,body,is_pinned,created_at,
            updated_at) SELECT note_id,'local','contact',contact_id,'general',nj->>'note',0,?1,?1 FROM temp.batch
            WHERE nj->>'note' IS NOT NULL""", (NOW,))
        c.execute("""INSERT INTO audit_events(id,workspace_id,event_type,entity_type,entity_id,actor_type,actor_id,
            occurred_at,summary_json_redacted) SELECT audit_id,'local',CASE WHEN is_new THEN 'contact_import.created'
            ELSE 'contact_import.updated' END,'contact',contact_id,'system',NULL,?,json_object('importSessionId',?)
            FROM temp.batch ORDER BY audit_id""", (NOW, session))
        c.execute("""UPDATE import_rows SET status='imported', error_code=NULL, imported_contact_id=batch.contact_id,
            updated_at=? FROM temp.batch WHERE import_rows.id=batch.row_id""", (NOW,))
        c.execute("""DELETE FROM search_index WHERE rowid IN
            (SELECT c.rowid FROM contacts c JOIN temp.batch b ON c.id=b.contact_id WHERE NOT b.is_new)""")
        c.execute("""INSERT INTO search_index(rowid,entity_type,entity_id,title,subtitle,body)
            SELECT c.rowid,'contact',c.id,display_name,coalesce(email,''),trim(coalesce(first_name,'')||' '||
            coalesce(last_name,'')||' '||coalesce(job_title,'')||' '||coalesce(company,''))
            FROM contacts c JOIN temp.batch b ON c.id=b.contact_id
            WHERE c.archived_at IS NULL AND c.deleted_at IS NULL""")
        c.execute("""INSERT INTO contact_identifier_fragments(rowid,normalized_value,raw_value)
            SELECT ci.rowid,ci.normalized_value,ci.raw_value FROM contact_identifiers ci
            JOIN temp.batch b ON ci.contact_id=b.contact_id WHERE b.is_new""")
        c.execute("DELETE FROM contact_search_deferrals WHERE holder='contact_import'")
        c.execute('COMMIT')
    seconds = time.perf_counter() - started
    print(f'set-based floor: {written} rows in {batches} batches of up to {batch}: {seconds * 1000:.0f} ms '
          f'({seconds * 1e6 / max(written, 1):.0f} us/row)')


if __name__ == '__main__':
    main()
