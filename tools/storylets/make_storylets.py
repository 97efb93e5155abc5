#!/usr/bin/env python3
"""Makes the sample storylets of the loopback service: spoken audio with exact timed text.

Each sentence group of stories.json is spoken with espeak-ng, the pieces are joined with sox
(with a short pause after each group), the start of every group is measured from the lengths of
the pieces, and the result is encoded as mp3 with lame. The encoder delays the sound (its own
delay and the decoder's, some 50 ms, stay in a file without an Info header, which lame leaves out
at these small frame sizes anyway), so the delay is measured on the decoded mp3 and added to every
mark, and the duration is the decoded file's. Writes, into the output folder:
  <id>.mp3, <id>.txt (timed text), records.json (the storylet records with their folders).

A story's date is its age ("age_hours"): the record carries it as "age_seconds", and the loopback
service dates the record that long before it started, so the newest story is "new" on any day.
The record's own dates stand that long before a fixed moment, for readers of records.json without
the service (the files come out the same on every build).

A story with "video" also gets <id>.mp4: a short movie made by ffmpeg from its own test sources
(a moving test card and a tone), shown after the story's first paragraph. The text names it at
"@SERVICE@/media/<id>.mp4"; the loopback service puts its own address in when it serves the text.
"""
import argparse
import array
import json
import os
import subprocess
import sys
import tempfile
import time
import wave

RATE = 22050          # espeak-ng's native rate
PAUSE = 0.35          # seconds of silence after each group
DATED_FROM = 1797238800  # 2026-12-14T09:00:00Z: what the records' own dates count back from


def run(*cmd):
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def wav_seconds(path):
    with wave.open(path, "rb") as w:
        return w.getnframes() / float(w.getframerate())


def wav_samples(path):
    with wave.open(path, "rb") as w:
        frames = w.readframes(w.getnframes())
        return w.getframerate(), array.array("h", frames)


def onset(samples, threshold=300):
    """Index of the first sample loud enough to be speech."""
    for i, v in enumerate(samples):
        if abs(v) > threshold:
            return i
    return 0


def mp3_seconds(path):
    """The length of an mp3 (MPEG audio layer III) file from its frame headers: every frame the
    player decodes counts, the last one included."""
    bitrates = {1: [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320],
                2: [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160]}
    rates = {3: [44100, 48000, 32000], 2: [22050, 24000, 16000], 0: [11025, 12000, 8000]}
    with open(path, "rb") as f:
        data = f.read()
    at, samples, rate = 0, 0, 0
    if data[:3] == b"ID3" and len(data) >= 10:
        at = 10 + ((data[6] << 21) | (data[7] << 14) | (data[8] << 7) | data[9])
    while at + 4 <= len(data):
        h = data[at:at + 4]
        version, layer = (h[1] >> 3) & 3, (h[1] >> 1) & 3
        bitrate_index, rate_index, padding = h[2] >> 4, (h[2] >> 2) & 3, (h[2] >> 1) & 1
        if h[0] != 0xFF or (h[1] & 0xE0) != 0xE0 or version == 1 or layer != 1 or \
                bitrate_index in (0, 15) or rate_index == 3:
            break
        rate = rates[version][rate_index]
        kbps = bitrates[1 if version == 3 else 2][bitrate_index]
        per_frame = 1152 if version == 3 else 576
        at += per_frame // 8 * kbps * 1000 // rate + padding
        samples += per_frame
    return samples / float(rate) if rate else 0.0


def decoded_delay_and_length(source_wav, mp3, work):
    """The delay of the speech in the decoded mp3 against the source, and the mp3's length, in
    seconds: what a player of the mp3 hears."""
    decoded = os.path.join(work, os.path.basename(mp3) + ".decoded.wav")
    run("sox", mp3, "-r", str(RATE), "-c", "1", "-b", "16", decoded)
    rate, out = wav_samples(decoded)
    _, original = wav_samples(source_wav)
    delay = (onset(out) - onset(original)) / float(rate)
    return min(max(delay, 0.0), 0.25), mp3_seconds(mp3)


VIDEO_TAG = '<video src="@SERVICE@/media/%(id)s.mp4" width="%(width)d" height="%(height)d" controls loop></video>'


def make_video(story, out):
    """A small movie of the story's "video" seconds and size: MPEG-4 pictures, AAC sound."""
    video = story["video"]
    seconds, size = str(video["seconds"]), "%dx%d" % (video["width"], video["height"])
    run("ffmpeg", "-nostdin", "-loglevel", "error", "-y",
        "-f", "lavfi", "-i", "testsrc=duration=%s:size=%s:rate=15" % (seconds, size),
        "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=22050:duration=%s" % seconds,
        "-c:v", "mpeg4", "-q:v", "6", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "48k",
        "-movflags", "+faststart", os.path.join(out, story["id"] + ".mp4"))


def mark(seconds):
    hundredths = int(round(seconds * 100))
    minutes, rest = divmod(hundredths, 6000)
    return "[%02d:%02d.%02d]" % (minutes, rest // 100, rest % 100)


def make_story(story, out, work):
    pieces, starts, t = [], [], 0.0
    silence = os.path.join(work, "pause.wav")
    if not os.path.exists(silence):
        run("sox", "-n", "-r", str(RATE), "-c", "1", "-b", "16", silence, "trim", "0", str(PAUSE))
    for p, paragraph in enumerate(story["paragraphs"]):
        for g, group in enumerate(paragraph):
            spoken = os.path.join(work, "%s_%d_%d.wav" % (story["id"], p, g))
            text = group if not (group.startswith("(") and group.endswith(")")) else "music"
            run("espeak-ng", "-v", "en-us", "-s", "150", "-w", spoken, text)
            # Resample to one known format so the join needs no conversion.
            fixed = spoken[:-4] + "_r.wav"
            run("sox", spoken, "-r", str(RATE), "-c", "1", "-b", "16", fixed)
            starts.append(t)
            pieces += [fixed, silence]
            t += wav_seconds(fixed) + PAUSE
    joined = os.path.join(work, story["id"] + ".wav")
    run("sox", *pieces, joined)
    mp3 = os.path.join(out, story["id"] + ".mp3")
    # No Info header ("-t"): every decoder then plays the same samples, delay included.
    run("lame", "--quiet", "-t", "-b", "48", "-m", "m", joined, mp3)
    delay, duration = decoded_delay_and_length(joined, mp3, work)

    # Timed text: one mark before every group; paragraphs apart by a blank line (plain) or <p> (HTML).
    i, paragraphs = 0, []
    for paragraph in story["paragraphs"]:
        groups = []
        for group in paragraph:
            groups.append(mark(starts[i] + delay) + group)
            i += 1
        paragraphs.append(" ".join(groups))
    if story.get("video"):
        make_video(story, out)
        paragraphs.insert(1, VIDEO_TAG % {"id": story["id"], "width": story["video"]["width"] * 7 // 8,
                                          "height": story["video"]["height"] * 7 // 8})
    if story.get("html"):
        body = "".join("<p>%s</p>\n" % p for p in paragraphs)
    else:
        body = "\n\n".join(paragraphs) + "\n"
    with open(os.path.join(out, story["id"] + ".txt"), "w", encoding="utf-8") as f:
        f.write(body)
    return duration


def record(story, duration):
    first = " ".join(story["paragraphs"][0])
    age = int(round(story["age_hours"] * 3600))
    date = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(DATED_FROM - age))
    return {
        "id": story["id"],
        "folders": story["folders"],
        "title": story["title"],
        "excerpt": first,
        "source_name": story["source_name"],
        "source_url": "https://news.example.org/" + story["id"],
        "storylet_url": "https://vantle.example.org/storylets/" + story["id"],
        "user_id": "u-" + story["user_nickname"].lower(),
        "user_nickname": story["user_nickname"],
        "tags": story["tags"],
        "image_url": None,
        "image_credit": None,
        "has_image": False,
        "has_audio": True,
        "downloads_count": 0,
        "favorites_count": 0,
        "age_seconds": age,
        "published_at": date,
        "modified_at": date,
        "duration": round(duration, 2),
    }


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--stories", default=os.path.join(os.path.dirname(__file__), "stories.json"))
    ap.add_argument("--out", required=True)
    args = ap.parse_args()
    with open(args.stories, encoding="utf-8") as f:
        stories = json.load(f)
    os.makedirs(args.out, exist_ok=True)
    records = []
    with tempfile.TemporaryDirectory() as work:
        for story in stories:
            records.append(record(story, make_story(story, args.out, work)))
    tmp = os.path.join(args.out, "records.json.tmp")
    with open(tmp, "w", encoding="utf-8") as f:
        json.dump(records, f, ensure_ascii=False, indent=1)
    os.replace(tmp, os.path.join(args.out, "records.json"))


if __name__ == "__main__":
    try:
        main()
    except subprocess.CalledProcessError as e:
        sys.stderr.write("make_storylets: %s failed: %s\n" % (e.cmd[0], e.stderr.decode(errors="replace")))
        sys.exit(1)
