#!/usr/bin/python3
"""Finds the rig's events in a recording and says how far its audio is from its video.

Each flash is found in the video file (the first bright frame, which the display stamps with the
frame time nearest to the flash) and each beep in the audio file
(the first loud sample after quiet), both decoded once with ffmpeg and once with GStreamer's own
demuxer, on the files' presentation timelines (start times and edit lists applied). Per event the
error is (beep - flash) in the files minus (beep - flash) as the rig's sensor saw them.

  measure_sync.py --video display.mp4 --audio webcam.mp4 --events events.tsv [--drift]

Exits 1 when the mean error is over 10 ms or one event is off by more than 40 ms; with --drift,
when the events of the recording's second half are off by more than 10 ms on average (the
long-recording check), and prints the offsets of both halves.
"""

import argparse
import array
import re
import statistics
import subprocess
import sys

import gi

gi.require_version("Gst", "1.0")
from gi.repository import Gst  # noqa: E402

MEAN_LIMIT_MS = 10.0
EVENT_LIMIT_MS = 40.0
# Must match the rig: beeps of amplitude 0.5, flashes from black to white.
LOUD = 0.25
QUIET_SECONDS = 0.2
BRIGHT = 128
# The recorder's display frame time (30 fps).


def flashes(frames):
    """Flash times from (time, luma) frames: a bright frame after a dark one. The display takes
    a change that comes up to half a frame time after a frame time at that frame time, and a
    later one at the next: the bright frame's time is the frame time nearest to the flash. (The
    display leaves out frames in which nothing changed, so the dark frame before may be older.)"""
    found = []
    for (t0, y0), (t1, y1) in zip(frames, frames[1:]):
        if y1 >= BRIGHT > y0:
            found.append(t1)
    return found


def onsets(blocks, rate):
    """Beep onsets from (start time, samples of the first channel) blocks."""
    found = []
    quiet_needed = int(QUIET_SECONDS * rate)
    quiet = 0
    for start, samples in blocks:
        for i, s in enumerate(samples):
            if abs(s) < LOUD:
                quiet += 1
                continue
            if quiet >= quiet_needed:
                found.append(start + i / rate)
            quiet = 0
    return found


def check_contiguous(blocks, rate, name):
    """Tells of gaps or overlaps in the decoded audio: they move later onsets."""
    jumps = []
    for (s0, b0), (s1, _) in zip(blocks, blocks[1:]):
        gap = s1 - (s0 + len(b0) / rate)
        if abs(gap) > 1.5 / rate:
            jumps.append((abs(gap), gap, s1))
    if jumps:
        _, gap, at = max(jumps)
        print(f"  note: {name} audio jumps {len(jumps)} times, the most by {gap * 1e3:+.2f} ms "
              f"at {at:.3f} s")


# ---- ffmpeg


def ffmpeg_video(path):
    # -copyts keeps the demuxer's timestamps (ffmpeg would otherwise move the first to zero);
    # times are taken from the integer timestamps, pts_time is rounded.
    run = subprocess.run(
        ["ffmpeg", "-nostdin", "-hide_banner", "-nostats", "-copyts", "-i", path,
         "-map", "0:v:0", "-vf", "scale=32:18:flags=neighbor,showinfo", "-f", "null", "-"],
        capture_output=True, text=True, check=True)
    frames, time_base = [], None
    for line in run.stderr.splitlines():
        m = re.search(r"Parsed_showinfo.*config in time_base: (\d+)/(\d+)", line)
        if m:
            time_base = int(m.group(1)) / int(m.group(2))
        m = re.search(r"Parsed_showinfo.* pts:\s*(-?\d+) .*mean:\[(\d+)", line)
        if m:
            frames.append((int(m.group(1)) * time_base, int(m.group(2))))
    return frames


def ffmpeg_audio(path):
    # The audio filters run on a time base of one sample.
    run = subprocess.run(
        ["ffmpeg", "-nostdin", "-hide_banner", "-nostats", "-copyts", "-i", path,
         "-map", "0:a:0", "-af", "ashowinfo", "-c:a", "pcm_f32le", "-f", "f32le", "-"],
        capture_output=True, check=True)
    pcm = array.array("f")
    pcm.frombytes(run.stdout)
    blocks, offset, rate = [], 0, None
    for line in run.stderr.decode(errors="replace").splitlines():
        m = re.search(r"Parsed_ashowinfo.* pts:(-?\d+) .*channels:(\d+).* rate:(\d+)"
                      r".*nb_samples:(\d+)", line)
        if not m:
            continue
        channels, rate, count = int(m.group(2)), int(m.group(3)), int(m.group(4))
        blocks.append((int(m.group(1)) / rate, pcm[offset:offset + count * channels:channels]))
        offset += count * channels
    return blocks, rate


# ---- GStreamer


def gst_samples(description):
    """Runs a pipeline ending in an appsink named "sink" and returns its samples' stream times
    (presentation times in the file) with their bytes and caps."""
    pipeline = Gst.parse_launch(description)
    sink = pipeline.get_by_name("sink")
    pipeline.set_state(Gst.State.PLAYING)
    out = []
    while True:
        sample = sink.emit("pull-sample")
        if sample is None:
            break
        buf = sample.get_buffer()
        t = sample.get_segment().to_stream_time(Gst.Format.TIME, buf.pts)
        ok, info = buf.map(Gst.MapFlags.READ)
        out.append((t / Gst.SECOND, bytes(info.data), sample.get_caps()))
        buf.unmap(info)
    bus = pipeline.get_bus()
    error = bus.pop_filtered(Gst.MessageType.ERROR)
    pipeline.set_state(Gst.State.NULL)
    if error:
        raise RuntimeError(f"GStreamer: {error.parse_error()[0].message}")
    return out


def gst_video(path):
    samples = gst_samples(
        f'filesrc location="{path}" ! qtdemux name=d d.video_0 ! queue ! decodebin '
        "! videoscale method=nearest-neighbour ! video/x-raw,width=32,height=18 ! videoconvert "
        "! video/x-raw,format=GRAY8 ! appsink name=sink sync=false")
    return [(t, sum(data) // len(data)) for t, data, _ in samples]


def gst_audio(path):
    samples = gst_samples(
        f'filesrc location="{path}" ! qtdemux name=d d.audio_0 ! queue ! decodebin '
        "! audioconvert ! audio/x-raw,format=F32LE,layout=interleaved "
        "! appsink name=sink sync=false")
    blocks, rate = [], None
    for t, data, caps in samples:
        s = caps.get_structure(0)
        rate, channels = s.get_value("rate"), s.get_value("channels")
        pcm = array.array("f")
        pcm.frombytes(data)
        blocks.append((t, pcm[::channels]))
    return blocks, rate


# ---- report


def read_events(path):
    events = []
    with open(path) as f:
        for line in f:
            index, planned, seen, uncertainty, heard, offset_ms = line.split("\t")
            events.append({"planned": float(planned), "sensor_ms": float(offset_ms),
                           "uncertainty_ms": float(uncertainty) * 1e3})
    return events


def start_times(path):
    run = subprocess.run(
        ["ffprobe", "-v", "error", "-show_entries", "stream=codec_type,start_time",
         "-of", "csv=p=0", path], capture_output=True, text=True, check=True)
    return ", ".join(line.replace(",", " ") + " s" for line in run.stdout.split())


def measure(name, video, audio, events):
    """Per-event errors (ms) for one demuxer, or a failure text."""
    frames = video
    blocks, rate = audio
    check_contiguous(blocks, rate, name)
    seen, heard = flashes(frames), onsets(blocks, rate)
    print(f"  {name}: {len(frames)} video frames from {frames[0][0]:.4f} s, audio from "
          f"{blocks[0][0]:.4f} s; {len(seen)} flashes, {len(heard)} beeps")
    if len(seen) != len(events) or len(heard) != len(events):
        print(f"  {name} flashes at " + " ".join(f"{t:.3f}" for t in seen))
        print(f"  {name} beeps at " + " ".join(f"{t:.3f}" for t in heard))
        return None, f"{name}: {len(events)} events, {len(seen)} flashes, {len(heard)} beeps"
    return [((h - s) * 1e3 - e["sensor_ms"], s, h) for s, h, e in zip(seen, heard, events)], None


def summary(errors):
    mean = statistics.fmean(errors)
    sd = statistics.stdev(errors) if len(errors) > 1 else 0.0
    return mean, sd, min(errors), max(errors)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--video", required=True)
    parser.add_argument("--audio", required=True)
    parser.add_argument("--events", required=True)
    parser.add_argument("--drift", action="store_true")
    args = parser.parse_args()
    Gst.init(None)

    events = read_events(args.events)
    print(f"video {args.video}: {start_times(args.video)}")
    print(f"audio {args.audio}: {start_times(args.audio)}")
    sensor = [e["sensor_ms"] for e in events]
    print(f"sensor: {len(events)} events, beep - flash {statistics.fmean(sensor):+.2f} ms on "
          f"average ({min(sensor):+.2f} to {max(sensor):+.2f}), flash seen within "
          f"{max(e['uncertainty_ms'] for e in events):.2f} ms")

    results, failures = {}, []
    for name, video, audio in (
            ("ffmpeg", ffmpeg_video(args.video), ffmpeg_audio(args.audio)),
            ("gstreamer", gst_video(args.video), gst_audio(args.audio))):
        results[name], failure = measure(name, video, audio, events)
        if failure:
            failures.append(failure)
    names = [n for n in results if results[n]]

    print()
    print("event  rig (s)  sensor (ms)" + "".join(
        f"  {n + ' flash (s)':>16} {'beep (s)':>9} {'error (ms)':>10}" for n in names))
    for i, e in enumerate(events):
        row = f"{i:5d}  {e['planned']:7.3f}  {e['sensor_ms']:+11.2f}"
        for n in names:
            error, s, h = results[n][i]
            row += f"  {s:16.4f} {h:9.4f} {error:+10.2f}"
        print(row)

    for n in names:
        errors = [r[0] for r in results[n]]
        mean, sd, low, high = summary(errors)
        print(f"{n}: audio after video by {mean:+.2f} ms on average (sd {sd:.2f} ms, "
              f"{low:+.2f} to {high:+.2f} ms, {len(errors)} events)")
        if args.drift:
            middle = (events[0]["planned"] + events[-1]["planned"]) / 2
            first = [r for r, e in zip(errors, events) if e["planned"] < middle]
            last = [r for r, e in zip(errors, events) if e["planned"] >= middle]
            start, end = statistics.fmean(first), statistics.fmean(last)
            print(f"{n}: at the start {start:+.2f} ms ({len(first)} events), at the end "
                  f"{end:+.2f} ms ({len(last)} events): drift {end - start:+.2f} ms over "
                  f"{events[-1]['planned'] - events[0]['planned']:.0f} s")
            if abs(end) > MEAN_LIMIT_MS:
                failures.append(f"{n}: the audio ends {end:+.2f} ms from the video")
        if abs(mean) > MEAN_LIMIT_MS:
            failures.append(f"{n}: mean error {mean:+.2f} ms, more than {MEAN_LIMIT_MS} ms")
        worst = max(errors, key=abs)
        if abs(worst) > EVENT_LIMIT_MS:
            failures.append(f"{n}: an event off by {worst:+.2f} ms, more than "
                            f"{EVENT_LIMIT_MS} ms")

    for f in failures:
        print(f"FAIL: {f}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
