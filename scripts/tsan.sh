#!/usr/bin/env bash
# Builds the threaded code's tests with ThreadSanitizer and runs them: the renderer (every
# engine test), the frame scaler, the mixer, the music threads, the audio engine, the App with
# its frames, movies and menus, the save writer, the demo folder played, and the allocation
# checks of the music streams. oneTBB's own synchronisation is seen by the sanitizer only when
# oneTBB is built with it, so the preset is given a oneTBB built from Debian's source package
# with -fsanitize=thread (scripts/deps.sh, flavour tsan). Fails when the sanitizer reports
# anything.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
prefix=$(bash scripts/deps.sh onetbb tsan)
cmake --preset tsan -DTBB_DIR="$prefix/lib/cmake/TBB"
cmake --build --preset tsan --target engine_tests gravewick_tests alloc_tests

export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
# A program with a report exits with status 66, after running all its tests.
export TSAN_OPTIONS="second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
# The suites of gravewick_tests whose code runs on more than one thread.
threaded='*Scale*:*Sampl*:*Mixer*:*HostileMix*:*ListenerGains*:*PcmChannel*:*Music*'
threaded+=':*WavStream*:*TrackFormats*:*MidiPlayer*:*Audio*:*App*:*Layout*:*FitWindow*:*Presentation*'
threaded+=':*Menu*:*Movie*:*GameMutation*:*Demo*'
threaded+=':*ShortPresses*:*HeldKeys*:*LevelTitle*:*LevelSounds*:*SoundCuts*'
# The save writer's thread: its own suites (SaveWriter, SaveWriterAtQuit), the App's saves
# through it (SaveWriterApp) and their messages (SaveMessage), each by its own name.
threaded+=':SaveWriter.*:*/SaveWriterAtQuit.*:SaveWriterApp.*:*/SaveMessage.*'
build/tsan/engine/engine_tests
build/tsan/gravewick/gravewick_tests --gtest_filter="$threaded"
build/tsan/gravewick/alloc_tests
