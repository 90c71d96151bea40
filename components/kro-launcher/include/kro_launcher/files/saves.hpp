#pragma once
// The App's save actions: the Saves page's reading and its actions (back
// up, delete the save, restore or delete a backup), the Play page's cache
// of the save and the newest match, and the watch over the started game.
// Window thread.

#include <chrono>
#include <string>

#include "kro_launcher/window/app.hpp"

namespace kro_launcher {

// Reads the Saves page's state again and sets saves_read.
void refresh_saves(App& app);

// "Back up now": a backup of the player's kind; the status line, then a
// fresh reading.
void back_up_now(App& app);

// The dialog's words for a question.
struct QuestionText {
    std::string heading;
    std::string body;
    std::string action;
    friend bool operator==(const QuestionText&, const QuestionText&) = default;
};
QuestionText question_text(const SavesQuestion& question);

// Carries out an answered question: the status line, then a fresh reading.
void act_on_question(App& app, const SavesQuestion& question);

// The Play page's cache, read again when 3 whole seconds have passed.
void refresh_play_cache(App& app, std::chrono::steady_clock::time_point now);
// Takes a reading of matches.ron: the newest match for the Play page.
void on_matches_read(App& app, MatchesRead read);

// One frame's look at the started game: once it has ended, the record goes
// and play_status tells of an exit that was not a success.
void watch_game_process(App& app);

// The log file of a started game, as its message names it.
std::filesystem::path game_log_path(const std::optional<std::filesystem::path>& library);

}  // namespace kro_launcher
