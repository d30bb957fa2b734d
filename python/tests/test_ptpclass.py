import os
import pathlib
import subprocess
import sys
import threading

import pytest

import ptpclass

EXAMPLES = pathlib.Path(os.environ.get("PTPCLASS_EXAMPLES_DIR",
                                       pathlib.Path(__file__).resolve().parents[2] / "examples" / "python"))


def test_the_module_under_test_is_the_one_asked_for():
    expected = os.environ.get("PTPCLASS_EXPECT_MODULE_DIR")
    if expected:
        assert pathlib.Path(ptpclass.__file__).parent.resolve() == pathlib.Path(expected).resolve()
        assert (pathlib.Path(ptpclass.library_directory()) / "libptpclass.so").exists()


@pytest.mark.parametrize("which", [None, "Virtual Camera", "camera object"])
def test_open_by_default_name_or_camera(storage, which):
    if which == "camera object":
        which = ptpclass.cameras()[0]
    with ptpclass.open(which) as cam:
        assert cam.device != 0
        assert cam.device_info.model == "Virtual Camera"


def test_open_unknown_camera_raises_with_code_and_name(storage):
    with pytest.raises(ptpclass.Error) as caught:
        ptpclass.open("No Such Camera")
    assert (caught.value.code, caught.value.name) == (96, "bad_argument")


def test_closed_session_refuses_calls(storage):
    with ptpclass.open() as cam:
        pass
    with pytest.raises(ptpclass.Error, match="closed"):
        cam.storages
    cam.close()  # closing twice is harmless


def test_storages_and_files(cam):
    (card,) = cam.storages
    assert (card.description, card.volume_label) == ("Virtual Card", "VIRTUAL")
    assert card.max_capacity >= card.free_bytes > 0
    files = list(cam.files())
    assert [f.filename for f in files] == ["IMG_0001.JPG", "IMG_0002.JPG", "IMG_0003.JPG"]
    assert all(not f.is_folder and f.size > 0 and f.captured.tzinfo is not None for f in files)
    folders = [o.filename for o in cam.objects() if o.is_folder]
    assert folders == ["DCIM", "100VIRT"]


def test_download_is_byte_identical_with_progress(cam, storage, out):
    image = next(f for f in cam.files() if f.filename == "IMG_0002.JPG")
    seen = []
    path = cam.download(image, str(out), progress=seen.append)
    assert pathlib.Path(path) == out / "IMG_0002.JPG"
    assert pathlib.Path(path).read_bytes() == (storage / "DCIM/100VIRT/IMG_0002.JPG").read_bytes()
    assert seen == sorted(seen) and seen[-1] == 100 and len(seen) > 2  # several 4 KiB chunks
    assert cam.read(image) == pathlib.Path(path).read_bytes()


def raise_value_error(percent):
    if percent > 0:
        raise ValueError("stop here")


@pytest.mark.parametrize("stop, expected", [
    ("progress returns False", ptpclass.Cancelled),
    ("token", ptpclass.Cancelled),
    ("progress raises", ValueError),
])
def test_a_stopped_download_leaves_no_file(cam, out, stop, expected):
    image = next(f for f in cam.files() if f.filename == "IMG_0002.JPG")
    token = ptpclass.CancelToken()
    progress = {"progress returns False": lambda p: p == 0, "token": lambda p: token.cancel() if p > 0 else None,
                "progress raises": raise_value_error}[stop]
    with pytest.raises(expected):
        cam.download(image, str(out / "x.jpg"), progress=progress, cancel=token)
    assert list(out.iterdir()) == []
    # The session is usable afterwards: the camera's chunk sequence was ended.
    assert cam.read(image)[:2] == b"\xff\xd8"


def test_camera_file_names_are_made_safe_for_the_disk():
    assert ptpclass.safe_file_name("../../etc/passwd") == "_.._etc_passwd"
    assert ptpclass.safe_file_name("\u009b31m\u202etxt.exe") == "_31m_txt.exe"
    assert ptpclass.safe_file_name("-rf") == "_rf"


def test_download_keeps_an_existing_file_unless_asked(cam, out):
    image = next(cam.files())
    kept = out / "kept.jpg"
    kept.write_bytes(b"mine")
    with pytest.raises(ptpclass.Error, match="already exists"):
        cam.download(image, str(kept))
    assert kept.read_bytes() == b"mine"
    cam.download(image, str(kept), overwrite=True)
    assert kept.stat().st_size == image.size
    with pytest.raises(ptpclass.Error, match="does not exist"):
        cam.download(image, str(out / "missing" / "x.jpg"))


def test_opening_a_camera_not_there_names_what_is(storage):
    with pytest.raises(ptpclass.Error, match='no camera "Phantom" is attached; attached: "Virtual Camera"'):
        ptpclass.open("Phantom")


def test_thumbnail_is_a_jpeg(cam):
    image = next(cam.files())
    thumb = cam.thumbnail(image)
    assert thumb[:2] == b"\xff\xd8" and len(thumb) == image.thumb_size


def test_upload_then_read_back(cam, tmp_path):
    data = bytes(range(256)) * 50
    source = tmp_path / "notes.bin"
    source.write_bytes(data)
    uploaded = cam.upload(str(source))
    assert (uploaded.filename, uploaded.size) == ("notes.bin", len(data))
    assert cam.read(uploaded) == data
    cam.delete(uploaded)
    assert "notes.bin" not in [f.filename for f in cam.files()]


@pytest.mark.parametrize("key, written, read", [
    ("fnumber", 8, 8.0),
    ("FNumber", 2.8, 2.8),
    (0x5005, 4, 4),
    ("whitebalance", 6, 6),
    ("imagesize", "1024x768", "1024x768"),
    ("exposuretime", 0.0125, 0.0125),
])
def test_properties_round_trip(cam, key, written, read):
    cam.props[key] = written
    assert cam.props[key] == pytest.approx(read) if isinstance(read, float) else cam.props[key] == read


def test_property_errors(cam):
    assert cam.props["fnumber"] == 5.6
    with pytest.raises(ptpclass.Error) as caught:
        cam.props["fnumber"] = 8.1  # not one of the camera's values
    # Refused by the descriptor before it reaches the camera, naming what it takes.
    assert (caught.value.code, caught.value.name) == (0x60, "bad_argument")
    assert "takes one of 280, " in str(caught.value) and "not 810" in str(caught.value)
    with pytest.raises(ptpclass.Error, match="read-only") as caught:
        cam.props["batterylevel"] = 50
    assert caught.value.name == "bad_argument"
    assert cam.props["fnumber"] == 5.6
    with pytest.raises(KeyError):
        cam.props["nosuchproperty"]
    assert "fnumber" in cam.props and "nosuchproperty" not in cam.props
    desc = cam.props.desc("fnumber")
    assert (desc.form, desc.current, desc.settable) == (2, 560, True)
    assert 800 in desc.values


def test_capture_returns_the_new_image_and_raises_events(cam, out):
    image = cam.capture()
    assert image.filename.endswith(".JPG") and image.size > 0 and not image.is_folder
    names = {(e.name, e.value1) for e in cam.events(timeout=1.0)}
    assert ("ObjectAdded", image.handle) in names
    assert any(name == "CaptureComplete" for name, _ in names)
    assert pathlib.Path(cam.download(image, str(out))).stat().st_size == image.size


@pytest.mark.parametrize("silent_every", ["0", "1"])
def test_capture_and_download_finds_files_even_without_their_events(storage, out, silent_every, monkeypatch):
    # "1": the camera announces no capture at all; the object list tells.
    monkeypatch.setenv("PTPCLASS_VIRTUAL_SILENT_CAPTURE_EVERY", silent_every)
    monkeypatch.setenv("PTPCLASS_VIRTUAL_BUSY_CAPTURES", "2")
    with ptpclass.open() as cam:
        files = cam.capture_and_download(str(out), margin=0.3)
    assert len(files) == 1
    image, path = files[0]
    assert pathlib.Path(path).parent == out and pathlib.Path(path).stat().st_size == image.size


def test_capture_and_download_gives_up_on_a_camera_that_stays_busy(storage, out, monkeypatch):
    monkeypatch.setenv("PTPCLASS_VIRTUAL_BUSY_CAPTURES", "5")
    with ptpclass.open() as cam:
        with pytest.raises(ptpclass.Error) as busy:
            cam.capture_and_download(str(out), retries=1)
    assert busy.value.name == "ptp_0x2019"


def test_events_wait_without_holding_the_gil(cam):
    # The capture below can only run while the other thread waits in events().
    seen = []
    waiter = threading.Thread(target=lambda: seen.extend(cam.events(timeout=5.0)))
    waiter.start()
    cam.capture()
    waiter.join()
    assert "ObjectAdded" in [e.name for e in seen]


def run_example(name, *args):
    env = dict(os.environ, PYTHONPATH=os.path.dirname(ptpclass.__file__))
    return subprocess.run([sys.executable, str(EXAMPLES / name), *map(str, args)], env=env,
                          capture_output=True, text=True, timeout=120, check=True)


def test_example_download_new_images_takes_only_new_ones(storage, out):
    first = run_example("download_new_images.py", out)
    assert sorted(p.name for p in out.iterdir()) == ["IMG_0001.JPG", "IMG_0002.JPG", "IMG_0003.JPG"]
    assert first.stdout.count("bytes") == 3
    (out / "IMG_0002.JPG").unlink()
    again = run_example("download_new_images.py", out)
    assert again.stdout.count("bytes") == 1 and (out / "IMG_0002.JPG").exists()


def test_example_capture_every(storage, out):
    run_example("capture_every.py", 0.2, 2, out)
    captured = sorted(p.name for p in out.iterdir())
    assert captured == ["IMG_0004.JPG", "IMG_0005.JPG"]


DOCS_RESULTS = pathlib.Path(__file__).resolve().parents[2] / "docs" / "results.md"


def test_result_names_are_the_tables():
    codes = [code for code, _, _ in ptpclass.RESULTS]
    identifiers = [identifier for _, identifier, _ in ptpclass.RESULTS]
    assert len(set(codes)) == len(codes) and len(set(identifiers)) == len(identifiers)
    for code, identifier, words in ptpclass.RESULTS:
        assert ptpclass.result_name(code) == identifier
        assert words in ptpclass.result_message(code)
        assert ptpclass.Error("", code, identifier).name == identifier
    # The docs table lists the same rows (event flags aside, which are no results).
    documented = {}
    for line in DOCS_RESULTS.read_text(encoding="utf-8").splitlines():
        cells = [c.strip() for c in line.strip("|").split("|")]
        if len(cells) == 4 and cells[0][:1].isdigit() and cells[1] != "event flag":
            documented[int(cells[0], 0)] = (cells[2].strip("`"), cells[3])
    assert documented == {code: (identifier, words) for code, identifier, words in ptpclass.RESULTS}
    assert (ptpclass.EVENT_FROM_CAMERA, ptpclass.EVENT_RELEASES_CHUNKED_READ) == (0x10000, 0x40000)
    assert ptpclass.result_name(0x2ABC) == "ptp_0x2ABC" and ptpclass.result_name(1234567) == "result_1234567"
