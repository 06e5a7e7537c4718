-- SPDX-License-Identifier: GPL-3.0-or-later
-- Brings a Vantrel cloud store from schema version 1 to version 2: the user directory learns
-- phone numbers (kept in their normalized form: digits after an optional leading "+").
--
-- Apply once per environment, as a superuser, with the environment's schema first on the
-- search path:
--   PGOPTIONS='-c search_path=vantrel_development' psql -d vantrel -v ON_ERROR_STOP=1 -f postgresql-upgrade-2.sql

DO $$
BEGIN
  IF (SELECT version FROM schema_version) <> 1 THEN
    RAISE EXCEPTION 'this store is not at schema version 1';
  END IF;
END $$;

ALTER TABLE identities ADD COLUMN phone text NOT NULL DEFAULT '';
CREATE INDEX identities_by_phone ON identities (phone);
UPDATE schema_version SET version = 2;
