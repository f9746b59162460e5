#!/usr/bin/python3
"""Scores a recording of the bench's clip against the clip's own frames.

The clip (quality_clip) numbers its frames in a row of 16 black or white squares at the top
left; each recorded frame is matched to the clip frame whose number it shows, so frames that
the recorder took late, twice or not at all are compared with what the screen showed then.
The clip's frames are turned into YUV with the recorder's own matrix (BT.709 for ours, BT.601
for ffmpeg's x11grab) and the luma of both is compared with ffmpeg's ssim and psnr filters.

  quality-score.py --file F --size WxH --seconds S [--matrix bt709|bt601] [--static]
                   [--also OTHER_FILE]

Prints "frames numbered ssim psnr mb_per_min lost": recorded frames, frames whose number was
read, mean SSIM and PSNR (dB) of the luma, the MB per minute of the file (and the --also files) over the file's length, and the frame times lost:
where the file has no frame for a frame time although the screen had shown a newer clip frame by
the next one (a recorder that leaves out unchanged frames loses nothing by that).
"""

import argparse
import os
import re
import subprocess
import sys

BITS = 16
SQUARE = 24


def clip_filter(size, kind="page"):
    """The clip's lavfi graph at SIZE (WxH) with its frame number in squares. "page": ffmpeg's
    testsrc2 scrolled sideways (the whole screen changes every frame, text included); "video":
    the same drawn at a quarter of the size and scaled up smoothly, its hue turning and with film
    grain (every pixel changes every frame, with soft edges), the kind of picture a full-screen
    video is."""
    boxes = [f"drawbox=x=0:y=0:w={BITS * SQUARE}:h={SQUARE}:color=black:t=fill"]
    for b in range(BITS):
        boxes.append(f"drawbox=x={b * SQUARE}:y=0:w={SQUARE}:h={SQUARE}:color=white:t=fill"
                     f":enable='mod(floor(n/{2 ** b}),2)'")
    if kind == "video":
        w, h = (int(v) for v in size.split("x"))
        source = (f"testsrc2=s={w // 4}x{h // 4}:r=30,scale={w}:{h}:flags=bicubic,"
                  "hue=H=2*PI*t/10,noise=alls=10:allf=t+u:all_seed=7")
    else:
        source = f"testsrc2=s={size}:r=30,scroll=h=0.002"
    return source + "," + ",".join(boxes)


def frame_numbers(path):
    strip = subprocess.run(
        ["ffmpeg", "-v", "error", "-i", path, "-vf",
         f"crop={BITS * SQUARE}:{SQUARE}:0:0,format=gray", "-fps_mode", "passthrough", "-f",
         "rawvideo", "-"],
        check=True, capture_output=True).stdout
    size = BITS * SQUARE * SQUARE
    numbers = []
    for at in range(0, len(strip) - size + 1, size):
        frame = strip[at:at + size]
        n, clear = 0, True
        for b in range(BITS):
            v = frame[(SQUARE // 2) * BITS * SQUARE + b * SQUARE + SQUARE // 2]
            if 64 < v < 192:
                clear = False
            if v >= 128:
                n |= 1 << b
        numbers.append(n if clear else None)
    return numbers


def frame_times(path):
    out = subprocess.run(
        ["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "frame=pts_time",
         "-of", "csv=p=0", path], check=True, capture_output=True, text=True).stdout
    times = (t.strip(",") for t in out.split())
    return [float(t) for t in times if t and t != "N/A"]


def lost_frame_times(times, numbers):
    lost = 0
    for i in range(1, min(len(times), len(numbers))):
        slots = int(round((times[i] - times[i - 1]) * 30))
        if slots > 1 and numbers[i] is not None and numbers[i - 1] is not None:
            lost += max(0, min(slots - 1, numbers[i] - numbers[i - 1] - 1))
    return lost


def plausible(numbers):
    """Numbers that fit their neighbours (the clip counts up by about one a frame time)."""
    fits = lambda a, b: a is not None and b is not None and 0 <= b - a <= 60
    out = []
    for i, n in enumerate(numbers):
        before = i > 0 and fits(numbers[i - 1], n)
        after = i + 1 < len(numbers) and fits(n, numbers[i + 1])
        out.append(n if before or after or len(numbers) == 1 else None)
    return out


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--file", required=True)
    p.add_argument("--size", required=True)
    p.add_argument("--matrix", default="bt709")
    p.add_argument("--static", action="store_true", help="the clip's first frame, held")
    p.add_argument("--clip", default="page", help="page or video (see clip_filter)")
    p.add_argument("--seconds", type=float, required=True, help="recorded length")
    p.add_argument("--also", action="append", default=[], help="another file of the job (MB/min)")
    a = p.parse_args()
    width, height = map(int, a.size.split("x"))
    numbers = plausible(frame_numbers(a.file))
    numbered = sum(n is not None for n in numbers)
    last = 0
    wanted = []
    for n in numbers:
        last = n if n is not None else last
        wanted.append(0 if a.static else last)
    # The clip's frames, generated again, in the order the recorded frames want them.
    reference = subprocess.Popen(
        ["ffmpeg", "-v", "error", "-f", "lavfi", "-i", clip_filter(a.size, a.clip), "-frames:v",
         str(max(wanted) + 1), "-f", "rawvideo", "-pix_fmt", "bgr0", "-"],
        stdout=subprocess.PIPE)
    compare = subprocess.Popen(
        ["ffmpeg", "-v", "info", "-nostats", "-i", a.file, "-f", "rawvideo", "-pix_fmt", "bgr0",
         "-s", a.size, "-r", "30", "-i", "pipe:0", "-lavfi",
         "[0:v]format=yuv420p,settb=1/30,setpts=N,split[r1][r2];"
         f"[1:v]scale=out_color_matrix={a.matrix}:out_range=tv:flags=accurate_rnd,"
         "format=yuv420p,settb=1/30,setpts=N,split[c1][c2];"
         "[r1][c1]ssim;[r2][c2]psnr", "-fps_mode", "passthrough", "-f", "null", "-"],
        stdin=subprocess.PIPE, stderr=subprocess.PIPE)
    frame_bytes = width * height * 4
    current, have = None, -1
    try:
        for k in wanted:
            while have < k:
                current = reference.stdout.read(frame_bytes)
                have += 1
            compare.stdin.write(current)
    except BrokenPipeError:
        pass
    compare.stdin.close()
    log = compare.stderr.read().decode()
    compare.wait()
    reference.kill()
    ssim = re.search(r"SSIM Y:([0-9.]+)", log)
    psnr = re.search(r"PSNR y:([0-9.inf]+)", log)
    if not ssim or not psnr:
        sys.stderr.write(log[-2000:])
        sys.exit(1)
    times = frame_times(a.file)
    # Over the file's own length: a recorder that starts slowly records less of the run.
    length = times[-1] - times[0] + 1 / 30 if len(times) > 1 else a.seconds
    mb_min = sum(os.path.getsize(f) for f in [a.file] + a.also) / 1e6 / length * 60
    lost = 0 if a.static else lost_frame_times(times, numbers)
    print(f"{len(numbers)} {numbered} {float(ssim.group(1)):.4f} {psnr.group(1)} {mb_min:.1f} "
          f"{lost}")


if __name__ == "__main__":
    main()
