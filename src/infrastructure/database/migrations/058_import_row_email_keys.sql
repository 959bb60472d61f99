-- The e-mail of a prepared row as the existing-contact lookup compares it
-- (trimmed of spaces, ASCII letters in lower case), for the rows that may
-- create or update a contact. When the user switches an existing row between
-- update and skip, the later rows that would create a contact with its e-mail
-- are found through the index instead of reading every row's record.
ALTER TABLE import_rows ADD COLUMN email_key TEXT;

CREATE INDEX idx_import_rows_email_key ON import_rows(import_session_id, email_key, row_number)
  WHERE email_key IS NOT NULL;

-- Sessions prepared before, still waiting for their start.
UPDATE import_rows SET email_key = nullif(lower(trim(normalized_json ->> '$.email')), '')
 WHERE normalized_json IS NOT NULL
   AND (status IN ('valid', 'existing') OR (status = 'duplicate' AND error_code = 'DUPLICATE_EMAIL_IN_FILE'))
   AND import_session_id IN (SELECT id FROM import_sessions WHERE status = 'ready');
