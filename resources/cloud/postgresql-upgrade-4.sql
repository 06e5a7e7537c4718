-- SPDX-License-Identifier: GPL-3.0-or-later
-- Brings a Vantrel cloud store from schema version 3 to version 4: a record's asset and
-- deleteSelf reference rows are written only by whoever may change the record, as its
-- reference index rows already were; one function now makes that check for all three.
-- Before, any writer of the public zone could remove those rows from another user's record
-- (its assets then went with the next sweep) or add some.
--
-- Apply once per environment, as a superuser, with the environment's schema first on the
-- search path:
--   PGOPTIONS='-c search_path=vantrel_development' psql -d vantrel -v ON_ERROR_STOP=1 -f postgresql-upgrade-4.sql

DO $$
BEGIN
  IF (SELECT version FROM schema_version) <> 3 THEN
    RAISE EXCEPTION 'this store is not at schema version 3';
  END IF;
END $$;

CREATE FUNCTION vt_may_change_record(z bigint, record_name text) RETURNS boolean LANGUAGE sql STABLE SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
  SELECT EXISTS (SELECT 1 FROM records WHERE zone = z AND name = record_name AND vt_may_change(zone, creator)) $$;
REVOKE ALL ON FUNCTION vt_may_change_record(bigint, text) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION vt_may_change_record(bigint, text) TO vantrel_app;

DROP POLICY writers_insert ON record_assets;
DROP POLICY writers_delete ON record_assets;
DROP POLICY writers_insert ON record_refs;
DROP POLICY writers_delete ON record_refs;
DROP POLICY record_writers_insert ON record_references;
DROP POLICY record_writers_update ON record_references;
DROP POLICY record_writers_delete ON record_references;

CREATE POLICY record_writers_insert ON record_assets FOR INSERT WITH CHECK (vt_may_change_record(zone, name));
CREATE POLICY record_writers_delete ON record_assets FOR DELETE USING (vt_may_change_record(zone, name));
CREATE POLICY record_writers_insert ON record_refs FOR INSERT WITH CHECK (vt_may_change_record(zone, name));
CREATE POLICY record_writers_delete ON record_refs FOR DELETE USING (vt_may_change_record(zone, name));
CREATE POLICY record_writers_insert ON record_references FOR INSERT WITH CHECK (vt_may_change_record(zone, name));
CREATE POLICY record_writers_update ON record_references FOR UPDATE USING (vt_may_change_record(zone, name));
CREATE POLICY record_writers_delete ON record_references FOR DELETE USING (vt_may_change_record(zone, name));

UPDATE schema_version SET version = 4;
