"""ptpctl --json output checked, as a script would check it, against the
schema that docs/ptpctl.md documents (the JSON block under "### Schema")."""
import json
import os
import re
import subprocess

import jsonschema
import pytest

BINARY = os.environ["PTPCTL_BINARY"]
DOCS = os.environ["PTPCTL_DOCS"]
LOCK_DIR = os.environ["PTPCTL_TEST_LOCK_DIR"]


def documented_schema():
    text = open(DOCS, encoding="utf-8").read()
    section = text[text.index("### Schema"):]
    block = re.search(r"```json\n(.*?)\n```", section, re.S)
    assert block, "docs/ptpctl.md has no JSON block under ### Schema"
    return json.loads(block.group(1))


SCHEMA = documented_schema()


def validator(name):
    assert name in SCHEMA["$defs"], f"the schema has no definition for {name}"
    schema = {"$schema": SCHEMA["$schema"], "$ref": f"#/$defs/{name}", "$defs": SCHEMA["$defs"]}
    jsonschema.Draft202012Validator.check_schema(schema)
    return jsonschema.Draft202012Validator(schema)


class Camera:
    """ptpctl --virtual on a storage folder of its own, run in a local folder."""

    def __init__(self, root):
        self.storage = root / "storage"
        self.local = root / "local"
        self.local.mkdir()
        self.env = {k: v for k, v in os.environ.items()
                    if not k.startswith(("PTPCLASS_", "PTPCTL_", "XDG_")) and k != "HOME"}
        self.env.update(HOME=str(root), PTPCLASS_LOCK_DIR=LOCK_DIR, PTPCLASS_USB="0",
                        PTPCLASS_VIRTUAL_STORAGE=str(self.storage),
                        PTPCLASS_TRANSPORT_CONFIG=str(root / "no-config.json"))

    def run(self, *args):
        done = subprocess.run([BINARY, "--virtual", "--json", *args], cwd=self.local, env=self.env,
                              capture_output=True, text=True, timeout=120)
        return done.returncode, done.stdout, done.stderr


@pytest.fixture
def camera(tmp_path):
    c = Camera(tmp_path)
    assert c.run("ls")[0] == 0
    (c.local / "note.txt").write_text("hello camera")
    (c.storage / "plain.txt").write_text("no thumbnail")
    return c


# Each run, the definition its document must meet and its exit status; the
# failures check that an error joins the command's own document.
RUNS = [
    (["list"], "list", 0),
    (["summary"], "summary", 0),
    (["ls"], "ls", 0),
    (["ls", "DCIM/none"], "errorOnly", 4),
    (["get", "--all", "--thumbnail"], "get", 0),
    (["get", "--all", "--thumbnail-only"], "get", 0),
    (["get", "plain.txt", "--thumbnail-only"], "get", 4),
    (["put", "note.txt", "--to", "DCIM"], "put", 0),
    (["protect", "DCIM/100VIRT/IMG_0001.JPG"], "protect", 0),
    (["rm", "DCIM/100VIRT/IMG_0002.JPG"], "rm", 0),
    (["capture", "--download", "-o", "shots"], "capture", 0),
    (["props"], "props", 0),
    (["get-prop", "imagesize"], "get-prop", 0),
    (["get-prop", "0xD0FF"], "errorOnly", 4),
    (["set-prop", "exposuretime", "1/8000", "--nearest"], "set-prop", 0),
    (["set-prop", "fnumber", "4.5"], "errorOnly", 2),
    (["raw", "GetDeviceInfo"], "raw", 0),
    (["raw", "0x1009", "12345"], "raw", 1),
    (["format", "--yes"], "format", 0),
    (["frobnicate"], "errorOnly", 2),
    (["summary", "--no-such-option"], "errorOnly", 2),
]


@pytest.mark.parametrize("args,definition,status", RUNS, ids=[" ".join(r[0]) for r in RUNS])
def test_output_meets_the_documented_schema(camera, args, definition, status):
    code, out, err = camera.run(*args)
    assert code == status, err
    lines = out.splitlines()
    assert len(lines) == 1, f"one document per run, got: {out!r}"
    document = json.loads(lines[0])
    validator(definition).validate(document)
    assert ("error" in document) == (status != 0), document
    if status:
        assert document["error"]["exitStatus"] == status


def test_a_failed_get_lists_its_failures_in_the_same_document(camera):
    (camera.local / "100VIRT").mkdir()
    (camera.local / "100VIRT" / "IMG_0001.JPG").write_text("mine")
    code, out, _ = camera.run("get", "DCIM/100VIRT")
    assert code == 3
    document = json.loads(out)
    validator("get").validate(document)
    assert [f["source"] for f in document["failed"]] == ["DCIM/100VIRT/IMG_0001.JPG"]
    assert document["failed"][0]["error"]["name"] == "local_file"
    assert len(document["downloaded"]) == 2


def test_every_error_name_is_in_the_documented_list(camera):
    table = open(DOCS, encoding="utf-8").read()
    for args, _, status in RUNS:
        if status == 0:
            continue
        name = json.loads(camera.run(*args)[1])["error"]["name"]
        assert name.startswith("ptp_0x") or f"`{name}`" in table, name
