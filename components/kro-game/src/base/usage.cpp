/*
 * Holds the whole command-line help as one literal and hands it out as a view. Nothing is
 * allocated or formatted, so the text can be fetched at any point, even while an argument error is
 * being reported. It is plain prose to the compiler: the defaults, option names and limits it
 * quotes are tied to no constant, so a change to one of those in the code has to be repeated here
 * by hand.
 */
#include "kro_game/base/args.hpp"

namespace kro_game {

// Shown without its final line feed; usage_exit and --help add one.
std::string_view usage_text() {
    // The raw literal keeps line breaks, quotes and backslashes as typed, which the %APPDATA% path
    // relies on; an ordinary literal would need each backslash doubled. It runs until a closing
    // parenthesis followed by USAGE and a quote, so parentheses inside the text are harmless.
    // Indentation is part of what the user sees: commands start two spaces in, and their
    // continuation lines are set deeper. Square brackets mark what may be left out, a bar
    // separates choices and three dots mean repetition. The storage is static, so the view
    // returned below stays valid after the function ends.
    static constexpr std::string_view TEXT = R"USAGE(
usage:
  kro-game [--data DIR] [--mods DIR] view MODEL... [--anim SET.fas] [--clip NAME|INDEX]
           [--skeleton SKL] [--tex-from MODEL.fpm] [--original-textures]    (edited .glb files; defaults:
           sma_common, Fallow, use the textures embedded in the file)
  kro-game [--data DIR] [--mods DIR] shot MODEL... --out FILE.png [--anim SET.fas] [--clip NAME|INDEX] [--time SECS]
           [--size WxH] [--yaw DEG] [--pitch DEG] [--zoom F]
  kro-game [--data DIR] [--mods DIR] list EXT
  kro-game [--data DIR] [--mods DIR] sound event CATEGORY.map ID | bank BANK INDEX | speech LANGUAGE NAME  [--out FILE.wav]
  kro-game [--data DIR] [--mods DIR] music SCORE [EVENT] [--time SECS] [--out FILE.wav]
  kro-game [--data DIR] [--mods DIR] sim TEAM0.cli TEAM1.cli [--stadium NAME] [--time SECS] [--out REPLAY.json]
  kro-game [--data DIR] [--mods DIR] commentary TEAM0 TEAM1 [--stadium NAME] [--time SECS]
  kro-game [--data DIR] [--mods DIR] play [TEAM0 TEAM1] [--stadium NAME] [--size WxH] [--watch]
           [--time SECS --out FILE.png]   (a match in a window, teams by folder, default England and France at
           england; you play the first unless --watch: arrows or WASD fly, Numpad 5 / J / left mouse is Action (pass,
           or tackle without the ball), Numpad 6 / K / right mouse shoots (held in the goal area), Numpad 4 / H
           boosts, P pauses; with --out, both AI, drawn headless --time seconds in)
           The match and the cutscenes draw the remastered textures listed in --textures as well, and are lit
           as --look says: remastered (the default: the sun with shadows, fog, HDR; KRO_REMASTER=name=value,...
           changes its settings, kro_render::remaster::Settings) or original.
  kro-game [--data DIR] [--mods DIR] online host [TEAM [OPPONENT]] [--stadium NAME] [--port N] [--delay FRAMES]
           [--no-upnp]
  kro-game [--data DIR] [--mods DIR] online join ADDRESS[:PORT] [TEAM]
           (a match against another player over the network, no server: the host listens on UDP port 20030 unless
           --port and plays TEAM (England), the joiner plays the team it asks for (else OPPONENT); both need the same
           version and game files. The host asks its router to forward the port (UPnP) unless --no-upnp, and lets
           in the joiners whose addresses come as `punch ADDRESS` lines on its standard input. P pauses both games,
           Escape leaves. With --time SECS --out FILE: headless, the players scripted, the result written to FILE)
  kro-game [--data DIR] [--mods DIR] textures [--stadium NAME] [--out DIR]   (a stadium's textures as PNGs to paint,
           lightmaps apart, and the list that draws them: --textures DIR/textures.txt; default
           work/textures/NAME; PNGs already there are kept)
  kro-game [--data DIR] [--mods DIR] fe SCRIPT.vso --out FILE.png [--time SECS] [--size WxH]   (one front-end layer)
  kro-game [--data DIR] [--mods DIR] screen NODE|boot --out FILE.png [--time SECS] [--size WxH]   (the flow from a
           node, or booted with presses)
  kro-game [--data DIR] [--mods DIR] frontend [NODE|boot] [--size WxH] [--keys SECS:KEY,...] [--time SECS]
           [--out FILE.png] [--remastered DIR] [--original-movies] [--openh264]   (the front end live: arrows,
           Enter, Escape or Backspace, Tab, Space; F12 saves the frame; --keys presses keys at those times, --time
           quits then, --out is where frames are saved; the movies in --remastered, default the packs', play
           in place of the disc's of the same name unless --original-movies, through the system's decoder where
           there is one, else or with --openh264 through OpenH264)
           The front-end commands (fe, screen, frontend) draw the packs' remastered textures (or the list given
           with --textures) in place of the disc's, unless --disc-textures, and the text in the vector fonts of the
           packs' fonts.txt (or the list given with --fonts), unless --disc-fonts. Without a pack on, the screens,
           the fonts and the HUD are the original's, and every stadium has the default look.
  kro-game [--data DIR] [--mods DIR] cutscene NAME [TEAM OTHER] [--stadium NAME] --time SECS --out FILE.png   (a frame of a
           cutscene of root/cs, TEAM1 and TEAM2 the team folders, default Vorne and Quell)
  kro-game [--data DIR] [--mods DIR] movie FILE.tgq --out FILE.png|.yuv|.wav [--time SECS]   (a movie's picture,
           all its pictures as raw YUV 4:2:0, or its sound)
  The windows (frontend, play) take their size, window mode, vsync, look and movies from the player's settings
  (kro_settings: settings.ron beside the profile; the launcher's Settings page) unless given here: --size WxH,
  --language NAME: the language the front end starts in (French, German, SimChina, ...: kro_formats::sts::LANGUAGES;
  for a window the settings' when not given).
  --window windowed|borderless|fullscreen, --no-vsync, --look, --original-movies. The sound's levels are always
  the settings'.
  kro-game export MODEL... [--out DIR]   (each model as a .glb to edit, finest level, its skeleton, morphs named
           morphNN and textures embedded, at its pack slot's path under DIR, default work/export)
  kro-game pack list | check DIR | build DIR [--out FILE|DIR] | install FILE.kropack | new DIR ID NAME
           | enable ID | disable ID | top ID | migrate [FROM]   (resource packs, docs/LAUNCHER.md: what the profile
           turns on and where packs overlap; a pack folder checked; zipped into a .kropack; installed into the
           packs' folder, on and at the top; a new pack folder; turned on or off or moved to the top; migrate
           makes packs of a remastered/ folder: local.remastered, and local.tkqsum-test (off) for its stadiums)
Every command reads the packs the player's profile turns on: --profile FILE, else $KRO_PROFILE, else profile.ron in
the library (%APPDATA%\KRORemastered, ~/.local/share/kro-remastered; $KRO_LIBRARY elsewhere); --no-packs reads
none. The profile's game data and exe stand in for --data and --exe when neither is given. Each pack's disc/ is
laid over the game data, under --mods.)USAGE";
    // Only the view's start moves by one character; the literal isn't copied. The text must go on
    // opening with a line feed, since exactly one character is dropped whatever it is: were the
    // text to begin on the literal's first line, the "u" of "usage:" would go. The literal closes
    // right after its last word, which is why the result has no final line feed. A line feed added
    // before the closing delimiter would show up as a blank line once the caller adds its own.
    return TEXT.substr(1);  // past the line feed that opens the literal
}

}  // namespace kro_game
