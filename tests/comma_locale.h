// Puts LC_NUMERIC in a locale whose decimal point is a comma, as GTK does for such a user on its
// first dialog, for tests that numbers from scripts and files are read the same way under it.
#pragma once

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "command_output.h"

class CommaLocale {
public:
    // Takes an installed comma locale, or makes one for LC_NUMERIC alone with localedef in a
    // temporary folder; Active() is false when neither can be had.
    CommaLocale()
    {
        const char* before = std::setlocale(LC_NUMERIC, nullptr);
        saved_ = before != nullptr ? before : "C";
        for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8"})
            if (std::setlocale(LC_NUMERIC, name) != nullptr) {
                active_ = true;
                return;
            }
        const std::filesystem::path dir =
            std::filesystem::temp_directory_path() / ("tessaro-comma-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        const std::string source = (dir / "comma.def").string();
        if (FILE* f = std::fopen(source.c_str(), "w")) {
            std::fputs("LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \".\"\ngrouping 3\nEND LC_NUMERIC\n",
                       f);
            std::fclose(f);
        }
        // localedef warns of the categories left out and answers 1; the locale is made all the same.
        CommandOutput("localedef -c -i '" + source + "' -f ANSI_X3.4-1968 '" + (dir / "comma").string() +
                      "' 2>/dev/null");
        const char* oldPath = std::getenv("LOCPATH");
        if (oldPath != nullptr) {
            hadPath_ = true;
            oldPath_ = oldPath;
        }
        setenv("LOCPATH", dir.c_str(), 1);
        active_ = std::setlocale(LC_NUMERIC, "comma") != nullptr;
        dir_ = dir;
    }
    ~CommaLocale()
    {
        std::setlocale(LC_NUMERIC, saved_.c_str());
        if (!dir_.empty()) {
            if (hadPath_)
                setenv("LOCPATH", oldPath_.c_str(), 1);
            else
                unsetenv("LOCPATH");
            std::error_code ignored;
            std::filesystem::remove_all(dir_, ignored);
        }
    }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    bool Active() const { return active_; }

private:
    std::string saved_;
    std::filesystem::path dir_;
    std::string oldPath_;
    bool hadPath_ = false;
    bool active_ = false;
};
