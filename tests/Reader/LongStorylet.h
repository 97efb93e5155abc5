// A storylet's timed text of about 20 KB (plain text, a "[mm:ss.hh]" mark before each sentence
// group, paragraphs parted by an empty line), for the pictures and benchmarks of the reader's text.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

inline std::string longTimedText(std::size_t bytes = 20 * 1024) {
    static const char* const sentences[] = {
        "Farmers in the valley began planting rice earlier this year because the rains came in March.",
        "Their children help in the fields after school and on weekends.",
        "One farmer, Maria Lopez, said the weather has changed a great deal since she was young.",
        "\"We cannot wait for the old signs any more,\" she said, looking at the dry hills.",
        "Scientists at the U.S. weather service say warmer seas bring stronger storms in the autumn.",
        "The government plans to build small dams so that water can be kept for the dry months.",
        "Some villagers worry that the dams will cover land where their families have lived for centuries.",
    };
    std::string out;
    int centis = 0;
    int group = 0;
    while (out.size() < bytes) {
        for (int i = 0; i < 5; ++i, ++group) {
            char mark[24];
            std::snprintf(mark, sizeof mark, "[%02d:%02d.%02d]", centis / 6000, (centis / 100) % 60,
                          centis % 100);
            out += mark;
            out += sentences[(group * 3 + group / 7) % 7];
            out += ' ';
            centis += 437;
        }
        out += "\n\n";
    }
    return out;
}
