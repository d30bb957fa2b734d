"""Every test runs against the transport's virtual camera, on a storage of its
own. State (storages, camera locks) lives under $PTPCLASS_TEST_DIR, which the
test script points into the build folder."""
import os
import pathlib
import tempfile

import pytest

ROOT = pathlib.Path(os.environ.get("PTPCLASS_TEST_DIR") or tempfile.mkdtemp(prefix="ptpclass-pytest-"))
ROOT.mkdir(parents=True, exist_ok=True)
(ROOT / "locks").mkdir(exist_ok=True)
os.environ.update({
    "PTPCLASS_VIRTUAL_CAMERA": "1",
    "PTPCLASS_USB": "0",
    "PTPCLASS_LOCK_DIR": str(ROOT / "locks"),
    "PTPCLASS_TRANSPORT_CONFIG": str(ROOT / "no-config.json"),
    # Small chunks, so that the sample images take several.
    "PTPCLASS_VIRTUAL_MAX_READ": "4096",
    "PTPCLASS_VIRTUAL_MAX_WRITE": "4096",
})

import ptpclass  # noqa: E402  (after the environment it reads)


@pytest.fixture
def storage(request):
    """A fresh host folder behind the camera; filled with three sample JPEGs at the first open."""
    path = ROOT / "storage" / request.node.name
    if path.exists():
        import shutil
        shutil.rmtree(path)
    os.environ["PTPCLASS_VIRTUAL_STORAGE"] = str(path)
    return path


@pytest.fixture
def cam(storage):
    with ptpclass.open() as session:
        yield session


@pytest.fixture
def out(request):
    path = ROOT / "out" / request.node.name
    if path.exists():
        import shutil
        shutil.rmtree(path)
    path.mkdir(parents=True)
    return path
