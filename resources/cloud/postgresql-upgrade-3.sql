-- SPDX-License-Identifier: GPL-3.0-or-later
-- Brings a Vantrel cloud store from schema version 2 to version 3: an index of references,
-- so that a query by reference (a gallery's photos) reads only the records that hold it,
-- and the read-only role of the gallery web server.
--
-- Apply once per environment, as a superuser, with the environment's schema first on the
-- search path:
--   PGOPTIONS='-c search_path=vantrel_development' psql -d vantrel -v ON_ERROR_STOP=1 -f postgresql-upgrade-3.sql

DO $$
BEGIN
  IF (SELECT version FROM schema_version) <> 2 THEN
    RAISE EXCEPTION 'this store is not at schema version 2';
  END IF;
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'vantrel_gallery') THEN
    CREATE ROLE vantrel_gallery LOGIN;
  END IF;
END $$;
ALTER ROLE vantrel_gallery SET default_transaction_read_only = on;

CREATE TABLE record_references (
  zone bigint NOT NULL, name text NOT NULL, field text NOT NULL, target text NOT NULL, PRIMARY KEY (zone, name, field),
  FOREIGN KEY (zone, name) REFERENCES records(zone, name) ON DELETE CASCADE);
CREATE INDEX record_references_by_target ON record_references (zone, field, target);

-- The references already stored: those into the record's own zone.
INSERT INTO record_references (zone, name, field, target)
  SELECT r.zone, r.name, f.key, f.value->>'r'
  FROM records r JOIN zones z ON z.id = r.zone, jsonb_each(r.fields::jsonb) f
  WHERE f.value->>'t' = 'r' AND f.value->>'z' = z.name AND f.value->>'o' = z.owner
  ON CONFLICT DO NOTHING;

ALTER TABLE record_references ENABLE ROW LEVEL SECURITY;
ALTER TABLE record_references FORCE ROW LEVEL SECURITY;
CREATE POLICY readers ON record_references FOR SELECT USING (vt_can_read(zone));
CREATE POLICY record_writers_insert ON record_references FOR INSERT WITH CHECK (EXISTS (
  SELECT 1 FROM records r WHERE r.zone = record_references.zone AND r.name = record_references.name AND vt_may_change(r.zone, r.creator)));
CREATE POLICY record_writers_update ON record_references FOR UPDATE USING (EXISTS (
  SELECT 1 FROM records r WHERE r.zone = record_references.zone AND r.name = record_references.name AND vt_may_change(r.zone, r.creator)));
CREATE POLICY record_writers_delete ON record_references FOR DELETE USING (EXISTS (
  SELECT 1 FROM records r WHERE r.zone = record_references.zone AND r.name = record_references.name AND vt_may_change(r.zone, r.creator)));

GRANT SELECT, INSERT, UPDATE, DELETE ON record_references TO vantrel_app;

DO $$
BEGIN
  EXECUTE format('GRANT USAGE ON SCHEMA %I TO vantrel_gallery', current_schema());
END $$;
GRANT SELECT ON schema_version, zones, records, record_references TO vantrel_gallery;
GRANT EXECUTE ON FUNCTION vt_user_record(text), vt_me(), vt_can_read(bigint), vt_presented_zone(),
  vt_asset_read(text, bigint, integer) TO vantrel_gallery;

UPDATE schema_version SET version = 3;
