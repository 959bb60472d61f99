-- Phone numbers are stored as one complete international number.

-- (1) Numbers that already carried their country calling code had it added a second
-- time. The candidates are collected first so that two rows cannot both take the same
-- corrected number.
CREATE TEMP TABLE phone_repair_candidates (
    id TEXT PRIMARY KEY,
    corrected TEXT NOT NULL
);

INSERT INTO phone_repair_candidates(id, corrected)
SELECT id, '+' || replace(cleaned, '+', '')
FROM (
    SELECT ci.id AS id,
           ci.normalized_value AS normalized_value,
           c.country_code AS cc,
           trim(ci.raw_value) AS trimmed,
           replace(replace(replace(replace(replace(trim(ci.raw_value), ' ', ''), '-', ''),
                                   '(', ''), ')', ''), '.', '') AS cleaned
    FROM contact_identifiers ci
    JOIN contacts c ON c.id = ci.contact_id
    WHERE ci.identifier_type = 'phone'
      AND c.country_code IS NOT NULL AND c.country_code <> ''
)
WHERE substr(trimmed, 1, 1) <> '+'
  AND substr(trimmed, 1, 2) <> '00'
  AND substr(cleaned, 1, length(cc)) = cc
  AND normalized_value = '+' || cc || cleaned
  AND length('+' || replace(cleaned, '+', '')) BETWEEN 9 AND 16;

DELETE FROM phone_repair_candidates
WHERE corrected IN (SELECT corrected FROM phone_repair_candidates
                    GROUP BY corrected HAVING count(*) > 1)
   OR EXISTS (SELECT 1 FROM contact_identifiers o
              WHERE o.identifier_type = 'phone'
                AND o.normalized_value = phone_repair_candidates.corrected
                AND o.id <> phone_repair_candidates.id);

UPDATE contact_identifiers
SET normalized_value = (SELECT corrected FROM phone_repair_candidates p
                        WHERE p.id = contact_identifiers.id),
    raw_value = (SELECT corrected FROM phone_repair_candidates p
                 WHERE p.id = contact_identifiers.id)
WHERE id IN (SELECT id FROM phone_repair_candidates);

DROP TABLE phone_repair_candidates;

-- (2) The stored raw value is the canonical number.
UPDATE contact_identifiers SET raw_value = normalized_value
WHERE identifier_type = 'phone'
  AND substr(normalized_value, 1, 1) = '+'
  AND raw_value <> normalized_value;

-- (3) Imports no longer take a separate calling code.
UPDATE import_sessions SET country_calling_code = NULL WHERE country_calling_code IS NOT NULL;
