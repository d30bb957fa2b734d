#!/usr/bin/env python3
"""Captures an image every N seconds, COUNT times, and downloads each one.

    capture_every.py SECONDS COUNT DEST
"""
import argparse
import os
import sys
import time

import ptpclass


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("seconds", type=float)
    parser.add_argument("count", type=int)
    parser.add_argument("dest")
    args = parser.parse_args()
    os.makedirs(args.dest, exist_ok=True)

    with ptpclass.open() as cam:
        next_shot = time.monotonic()
        for shot in range(1, args.count + 1):
            time.sleep(max(0.0, next_shot - time.monotonic()))
            next_shot += args.seconds
            image = cam.capture()  # returns once the camera reports the new image
            print(shot, cam.download(image, args.dest))


if __name__ == "__main__":
    try:
        main()
    except ptpclass.Error as error:
        sys.exit(f"{error} ({error.name})")
