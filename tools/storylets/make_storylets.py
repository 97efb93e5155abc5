#!/usr/bin/env python3
"""Makes the sample storylets of the loopback service: spoken audio with exact timed text.

Each sentence group of stories.json is spoken with espeak-ng, the pieces are joined with sox
(with a short pause after each group), the start of every group is measured from the lengths of
the pieces, and the result is encoded as mp3 with lame. Writes, into the output folder:
  <id>.mp3, <id>.txt (timed text), records.json (the storylet records with their folders).
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import wave

RATE = 22050          # espeak-ng's native rate
PAUSE = 0.35          # seconds of silence after each group


def run(*cmd):
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def wav_seconds(path):
    with wave.open(path, "rb") as w:
        return w.getnframes() / float(w.getframerate())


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
    run("lame", "--quiet", "-b", "48", "-m", "m", joined, os.path.join(out, story["id"] + ".mp3"))

    # Timed text: one mark before every group; paragraphs apart by a blank line (plain) or <p> (HTML).
    i, paragraphs = 0, []
    for paragraph in story["paragraphs"]:
        groups = []
        for group in paragraph:
            groups.append(mark(starts[i]) + group)
            i += 1
        paragraphs.append(" ".join(groups))
    if story.get("html"):
        body = "".join("<p>%s</p>\n" % p for p in paragraphs)
    else:
        body = "\n\n".join(paragraphs) + "\n"
    with open(os.path.join(out, story["id"] + ".txt"), "w", encoding="utf-8") as f:
        f.write(body)
    return t


def record(story, duration):
    first = " ".join(story["paragraphs"][0])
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
        "published_at": story["published_at"],
        "modified_at": story["published_at"],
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
