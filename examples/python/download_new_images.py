#!/usr/bin/env python3
"""Downloads every image of the first camera that the destination folder does
not hold yet; with --watch SECONDS it then stays and downloads each new image
the camera reports, until the time is up.

    download_new_images.py DEST [--watch SECONDS]
"""
import argparse
import os
import sys
import time

import ptpclass


def download_if_new(cam, obj, dest):
    # download() into a folder names the file as safe_file_name() does.
    if obj.is_folder or os.path.exists(os.path.join(dest, ptpclass.safe_file_name(obj.filename))):
        return
    def progress(percent):
        print(f"\r{obj.filename} {percent:3d}%", end="", flush=True)
    path = cam.download(obj, dest, progress=progress)
    print(f"\r{os.path.basename(path)} {obj.size} bytes")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("dest")
    parser.add_argument("--watch", type=float, default=0, metavar="SECONDS")
    args = parser.parse_args()
    os.makedirs(args.dest, exist_ok=True)

    with ptpclass.open() as cam:
        for obj in cam.files():
            download_if_new(cam, obj, args.dest)
        until = time.monotonic() + args.watch
        while time.monotonic() < until:
            event = next(cam.events(timeout=until - time.monotonic()), None)
            if event is None:
                break
            if event.name == "ObjectAdded":
                download_if_new(cam, cam.object(event.value1), args.dest)


if __name__ == "__main__":
    try:
        main()
    except ptpclass.Error as error:
        sys.exit(f"{error} ({error.name})")
