#!/usr/bin/env python3
"""Dictionary packages (".zqsdic": a ZIP holding one StarDict dictionary) for the loopback service,
made at build time: the built-in dictionary repacked under a name of its own, and a small learner's
glossary. Writes the packages and packages.json (file, title, size of each, in the order the
service's page lists them) into --out.  Standard library only."""

import argparse
import json
import os
import struct
import sys
import zipfile

# The repacked built-in dictionary gets a name of its own: a package of the built-in's own name
# would only shadow the dictionary that comes with the application.
BUILTIN_PACKAGE_NAME = "FreeDict-eng-jpn-2022"
BUILTIN_TITLE = "English–Japanese (FreeDict, edition 2022.11.18)"
BUILTIN_EXTENSIONS = ("ifo", "idx", "dict", "plist")

GLOSSARY_NAME = "Vantle-Learners-Glossary"
GLOSSARY_TITLE = "Learner's glossary (English–English)"
GLOSSARY = {
    "abroad": "in or to a foreign country",
    "announce": "to tell people something officially",
    "benefit": "something that helps you or gives you an advantage",
    "climate": "the usual weather conditions in a place",
    "crop": "a plant grown by farmers, such as wheat or rice",
    "election": "the time when people vote to choose someone for an official position",
    "energy": "the power that makes machines work or that gives you strength",
    "forecast": "a statement about what is likely to happen, such as the weather",
    "government": "the group of people who control a country",
    "harvest": "the time when crops are gathered from the fields",
    "journey": "a trip from one place to another",
    "language": "the words people use to speak and write",
    "market": "a place where people buy and sell goods",
    "neighbor": "a person who lives near you",
    "ocean": "the large area of salt water that covers most of the earth",
    "protest": "an event at which people show they disagree with something",
    "research": "careful study to find out new facts",
    "scientist": "a person who studies science",
    "student": "a person who studies at a school or university",
    "village": "a very small town in the country",
}


def stardict_order(word):
    # StarDict sorts its index by an ASCII case-blind comparison, then by the bytes themselves.
    raw = word.encode("utf-8")
    return (raw.lower(), raw)


def glossary_files():
    idx = bytearray()
    dic = bytearray()
    words = sorted(GLOSSARY, key=stardict_order)
    for word in words:
        definition = GLOSSARY[word].encode("utf-8")
        idx += word.encode("utf-8") + b"\0" + struct.pack(">II", len(dic), len(definition))
        dic += definition
    ifo = ("StarDict's dict ifo file\nversion=2.4.2\nwordcount=%d\nidxfilesize=%d\nbookname=%s\n"
           "author=Vantle\ndescription=Plain definitions of words met in the sample storylets.\n"
           "sametypesequence=m\n" % (len(words), len(idx), GLOSSARY_TITLE)).encode("utf-8")
    return {"ifo": ifo, "idx": bytes(idx), "dict": bytes(dic)}


def write_package(path, name, files):
    tmp = path + ".tmp"
    with zipfile.ZipFile(tmp, "w", compression=zipfile.ZIP_DEFLATED) as z:
        for ext, data in files.items():
            z.writestr(name + "." + ext, data)
    os.replace(tmp, path)
    return os.path.getsize(path)


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--builtin-dir", required=True, help="the folder of the built-in dictionary's files")
    ap.add_argument("--builtin-name", required=True, help="the built-in dictionary's file name")
    ap.add_argument("--out", required=True)
    args = ap.parse_args(argv)
    os.makedirs(args.out, exist_ok=True)

    builtin = {}
    for ext in BUILTIN_EXTENSIONS:
        with open(os.path.join(args.builtin_dir, args.builtin_name + "." + ext), "rb") as f:
            builtin[ext] = f.read()
    listing = []
    for name, title, files in ((GLOSSARY_NAME, GLOSSARY_TITLE, glossary_files()),
                               (BUILTIN_PACKAGE_NAME, BUILTIN_TITLE, builtin)):
        file_name = name + ".zqsdic"
        size = write_package(os.path.join(args.out, file_name), name, files)
        listing.append({"file": file_name, "title": title, "size": size})
    tmp = os.path.join(args.out, "packages.json.tmp")
    with open(tmp, "w", encoding="utf-8") as f:
        json.dump(listing, f, ensure_ascii=False, indent=1)
    os.replace(tmp, os.path.join(args.out, "packages.json"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
