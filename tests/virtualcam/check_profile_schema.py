"""Checks every shipped camera profile against the schema that
docs/camera-profiles.md documents, and that the schema refuses a wrong key.
Usage: check_profile_schema.py DOC PROFILES_DIR. Exits 77 without jsonschema."""
import json
import pathlib
import re
import sys

try:
    import jsonschema
except ImportError:
    print("python3-jsonschema is not installed: skipped")
    sys.exit(77)

doc = pathlib.Path(sys.argv[1]).read_text(encoding="utf-8")
blocks = re.findall(r"## Schema\s+```json\n(.*?)\n```", doc, re.S)
if len(blocks) != 1:
    sys.exit("the doc holds no schema block")
schema = json.loads(blocks[0])
jsonschema.Draft202012Validator.check_schema(schema)
validator = jsonschema.Draft202012Validator(schema)

profiles = sorted(pathlib.Path(sys.argv[2]).glob("*.json"))
if len(profiles) < 5:
    sys.exit(f"only {len(profiles)} profiles found")
failed = False
for path in profiles:
    errors = list(validator.iter_errors(json.loads(path.read_text(encoding="utf-8"))))
    for error in errors:
        print(f"{path.name}: {'.'.join(map(str, error.path)) or '(top)'}: {error.message}")
    failed = failed or bool(errors)
if not list(validator.iter_errors({"faults": {"stall": {"seconds": 3}}})):
    sys.exit("the schema takes an unknown key")
if failed:
    sys.exit(1)
print(f"{len(profiles)} profiles match the schema")
