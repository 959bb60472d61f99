-- The CHECK constraints that every contact, audit event and import row write
-- evaluates compare with equalities instead of an IN list of constants.
--
-- SQLite builds an IN list of more than two constants as a temporary b-tree
-- each time the statement runs: a page cache, two zeroed pages and a dozen
-- allocations, then freed again. A contact import evaluated several per row,
-- about a seventh of its time. `x IN (a, b, c)` and `(x = a OR x = b OR x = c)`
-- accept and refuse exactly the same values (NULL included), so no stored row
-- changes meaning and nothing needs checking again.
--
-- A table's CHECK constraints cannot be altered in place, and rebuilding
-- `contacts` or `audit_events` would rewrite every row and index of the two
-- largest tables. Only the stored text of each table's definition changes
-- here, through writable_schema: the change SQLite documents for altering
-- constraints without touching the table's contents. Each edit replaces the
-- exact list the earlier migration wrote and does nothing where that text is
-- missing. The schema is then reloaded on this connection, and the create and
-- drop of a scratch table raise the schema cookie so that every other
-- connection reloads it too.

PRAGMA writable_schema = ON;

UPDATE sqlite_master
SET sql = replace(sql, 'consent_state IN (''unknown'', ''opted_in'', ''opted_out'')',
                  '(consent_state = ''unknown'' OR consent_state = ''opted_in'' OR consent_state = ''opted_out'')')
WHERE type = 'table' AND name = 'contacts';

UPDATE sqlite_master
SET sql = replace(sql, 'event_category IN (''campaign'', ''contact'', ''consent'', ''automation'', ''restore'', ''backup'','
                       || char(10) || '                              ''transport'', ''sending_setting'', ''security'', ''business'')',
                  '(event_category = ''campaign'' OR event_category = ''contact'' OR event_category = ''consent'''
                  || ' OR event_category = ''automation'' OR event_category = ''restore'' OR event_category = ''backup'''
                  || char(10) || '     OR event_category = ''transport'' OR event_category = ''sending_setting'''
                  || ' OR event_category = ''security'' OR event_category = ''business'')')
WHERE type = 'table' AND name = 'audit_events';

UPDATE sqlite_master
SET sql = replace(sql, 'resolution IN (''create'', ''update'', ''skip'')',
                  '(resolution = ''create'' OR resolution = ''update'' OR resolution = ''skip'')')
WHERE type = 'table' AND name = 'import_rows';

UPDATE sqlite_master
SET sql = replace(sql, 'lifecycle IN (''active'', ''archived'', ''deleted'')',
                  '(lifecycle = ''active'' OR lifecycle = ''archived'' OR lifecycle = ''deleted'')')
WHERE type = 'table' AND name = 'contact_list_counts';

PRAGMA writable_schema = RESET;

CREATE TABLE schema_reload_marker (x INTEGER);
DROP TABLE schema_reload_marker;
