// InfoFile: the parsed ".ifo" header of a StarDict dictionary and the check that decides whether
// the loader accepts it. A plain value; safe on any thread.
#pragma once

#include "Platform/Foundation/Result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

inline constexpr const char* kStarDictErrorDomain = "StarDictErrorDomain";

// Codes of kStarDictErrorDomain.
enum class StarDictErrorCode : long {
    InvalidName = 1,           // a dictionary name that cannot be a file name
    FileMissing = 2,           // ".dict", ".ifo" or (when an import is needed) ".idx" is missing
    InvalidInfoFile = 3,       // the ".ifo" failed its check
    UnsupportedOffsetBits = 4, // "idxoffsetbits" other than 32
    DatabaseUnavailable = 5,   // the index database could not be copied or opened
    ImportCancelled = 6,
    EmptyIndex = 7,          // no complete record in ".idx"
    ImportFailed = 8,        // writing the index or the list row failed
    NotOpen = 9,             // a lookup on a closed dictionary
    IndexMismatch = 10,      // ".idx" disagrees with "idxfilesize" or "wordcount", or ends inside a record
    DatabaseDamaged = 11,    // an imported dictionary's index database is damaged (it is rebuilt)
    DictionaryTooShort = 12, // ".dict" ends before the end of some index record
    DiskFull = 13,           // the space ran out while the index was written
};

struct InfoFile {
    std::optional<std::string> dictVersion;      // "version"
    std::optional<std::string> bookName;         // "bookname"
    std::optional<std::string> author;           // "author"
    std::optional<std::string> description;      // "description"
    std::optional<std::string> date;             // "date"
    std::optional<std::string> sameTypeSequence; // "sametypesequence"
    std::optional<std::string> dictType;         // "dicttype"
    std::uint32_t synWordCount = 0;              // "synwordcount"
    std::uint32_t wordCount = 0;                 // "wordcount"
    std::uint64_t iDXOffsetBits = 0;             // "idxoffsetbits" (0 when absent)
    std::uint64_t iDXFileSize = 0;               // "idxfilesize"
    bool hasMagicLine = false;                   // the first line is the format's own (kMagicLine)

    // The first line of every ".ifo" (a UTF-8 byte order mark before it and a "\r" after it are
    // allowed).
    static constexpr std::string_view kMagicLine = "StarDict's dict ifo file";
    // The definition types the format knows (its "sametypesequence" letters).
    static constexpr std::string_view kKnownTypes = "mltgxykwhnrWPX";
    // The longest "bookname" taken from outside; the format's head words are as short.
    static constexpr std::size_t kMaxBookNameBytes = 255;

    // What a dictionary brought in from outside must also be, beyond what the loader accepts
    // (check()): an ".ifo" of the format (its first line), of known types, and with a name that
    // fits the settings' list and cannot pass for another one there.
    enum class FormatProblem {
        NoMagicLine,
        UnknownTypes,              // a "sametypesequence" empty or with a letter outside kKnownTypes
        BookNameTooLong,           // more than kMaxBookNameBytes
        BookNameDirectionControls, // bidirectional formatting characters in "bookname"
    };
    std::optional<FormatProblem> formatProblem() const;

    // Reads the key=value lines of the file's bytes (up to the first NUL). Lines that do not split
    // into exactly two parts at "=" are ignored, and keys are compared exactly. Fails only when the
    // text is not UTF-8; use check() for the loader's acceptance rules.
    static fnd::Result<InfoFile> parse(std::string_view bytes);

    // In this order: bookname present, wordcount not 0, idxfilesize not 0, sametypesequence
    // present, version present; and the index offsets must be 32-bit (the loader reads no others).
    fnd::Status check() const;

    bool operator==(const InfoFile&) const = default;
};
