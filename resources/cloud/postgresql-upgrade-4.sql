-- SPDX-License-Identifier: GPL-3.0-or-later
-- Brings a Vantrel cloud store from schema version 3 to version 4: a record's asset and
-- deleteSelf reference rows are written only by whoever may change the record, as its
-- reference index rows already are. Before, any writer of the public zone could remove
-- them from another user's record (its assets then went with the next sweep) or add some.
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

DROP POLICY writers_insert ON record_assets;
DROP POLICY writers_delete ON record_assets;
CREATE POLICY record_writers_insert ON record_assets FOR INSERT WITH CHECK (EXISTS (
  SELECT 1 FROM records r WHERE r.zone = record_assets.zone AND r.name = record_assets.name AND vt_may_change(r.zone, r.creator)));
CREATE POLICY record_writers_delete ON record_assets FOR DELETE USING (EXISTS (
  SELECT 1 FROM records r WHERE r.zone = record_assets.zone AND r.name = record_assets.name AND vt_may_change(r.zone, r.creator)));

DROP POLICY writers_insert ON record_refs;
DROP POLICY writers_delete ON record_refs;
CREATE POLICY record_writers_insert ON record_refs FOR INSERT WITH CHECK (EXISTS (
  SELECT 1 FROM records r WHERE r.zone = record_refs.zone AND r.name = record_refs.name AND vt_may_change(r.zone, r.creator)));
CREATE POLICY record_writers_delete ON record_refs FOR DELETE USING (EXISTS (
  SELECT 1 FROM records r WHERE r.zone = record_refs.zone AND r.name = record_refs.name AND vt_may_change(r.zone, r.creator)));

UPDATE schema_version SET version = 4;
