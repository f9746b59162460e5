#!/usr/bin/python3
"""The sync measurement reads files as players show them: files made with known moments (a
video track that starts later through an empty edit, AAC audio whose priming is cut by an edit
list) give those moments back with ffmpeg and with GStreamer's demuxer."""

import subprocess
import tempfile
import unittest
from pathlib import Path

import measure_sync

VIDEO_DELAY = 0.25
FLASH = 1.0  # in the video's own timeline, on a frame
BEEP = 1.012


class DecodingTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        measure_sync.Gst.init(None)
        cls.folder = tempfile.TemporaryDirectory()
        cls.video = str(Path(cls.folder.name) / "video.mp4")
        cls.audio = str(Path(cls.folder.name) / "audio.mp4")
        ffmpeg = ["ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i"]
        subprocess.run(ffmpeg + [
            f"color=black:s=64x36:r=30,drawbox=c=white:t=fill:enable='between(t,{FLASH},1.1)'",
            "-t", "2", "-c:v", "libx264", "-bf", "0", "-pix_fmt", "yuv420p",
            "-output_ts_offset", str(VIDEO_DELAY), cls.video], check=True)
        subprocess.run(ffmpeg + [
            f"aevalsrc='if(between(t,{BEEP},{BEEP}+0.05),0.5*sin(2*PI*1000*(t-{BEEP})),0)'"
            ":s=48000:c=stereo", "-t", "2", "-c:a", "aac", cls.audio], check=True)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def test_edit_lists_are_applied_by_both_demuxers(self):
        # The first loud sample of a sine that starts at zero phase: asin(0.5) after the onset.
        heard = BEEP + 1 / 12 / 1000
        seen = VIDEO_DELAY + FLASH
        for name, video, audio in (
                ("ffmpeg", measure_sync.ffmpeg_video, measure_sync.ffmpeg_audio),
                ("gstreamer", measure_sync.gst_video, measure_sync.gst_audio)):
            with self.subTest(demuxer=name):
                frames = video(self.video)
                self.assertAlmostEqual(frames[0][0], VIDEO_DELAY, delta=1e-3)
                self.assertEqual(len(measure_sync.flashes(frames)), 1)
                self.assertAlmostEqual(measure_sync.flashes(frames)[0], seen, delta=1e-3)
                blocks, rate = audio(self.audio)
                beeps = measure_sync.onsets(blocks, rate)
                self.assertEqual(len(beeps), 1)
                self.assertAlmostEqual(beeps[0], heard, delta=0.2e-3)


if __name__ == "__main__":
    unittest.main()
