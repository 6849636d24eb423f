-- What each role may do with the records' tables (run as an administrator in the records' database
-- after the migrations, with -v append_only=<table,table,...> as veldrin-plant-setup lists them; in
-- one transaction, re-runnable): every table, those of later migrations too, is readable by the
-- technicians and the auditors; the technicians may add rows to the append-only tables and to
-- nothing else. UPDATE, DELETE and TRUNCATE are nobody's but the owner's.
\set ON_ERROR_STOP on

REVOKE ALL ON SCHEMA public FROM PUBLIC;
GRANT USAGE ON SCHEMA public TO veldrin_technician, veldrin_auditor;

REVOKE ALL ON ALL TABLES IN SCHEMA public FROM PUBLIC, veldrin_technician, veldrin_auditor;
GRANT SELECT ON ALL TABLES IN SCHEMA public TO veldrin_technician, veldrin_auditor;

-- The layout's versions are the set-up's to add, not the technicians'.
SELECT format('GRANT INSERT ON TABLE public.%I TO veldrin_technician', name)
  FROM unnest(string_to_array(:'append_only', ',')) AS name
 WHERE name <> 'schema_versions' AND to_regclass(format('public.%I', name)) IS NOT NULL \gexec
