#!/usr/bin/env bash
# The real program on the desktops our players use, checked at a JACK sink:
#   desktops.sh wayland EXE   natively on Wayland (headless sway, as a normal user, since sway
#                             refuses root), a held A typed with wtype plays one note-on;
#   desktops.sh ibus EXE      on X with ibus and its mozc engine active, the letters still play.
# Everything runs in a mount namespace of its own with a private /dev/shm, so the JACK server
# leaves no row in the machine's table. Exit 77: the machine cannot run it (ctest: skipped).
set -euo pipefail
mode=$1
exe=$2
skip() { echo "skipped: $*"; exit 77; }

[ "$(id -u)" -eq 0 ] || skip "needs root for a private /dev/shm and a normal user to run as"
needed=(unshare setpriv jackd jack_midi_dump jack_lsp)
case $mode in
wayland) needed+=(sway wtype) ;;
ibus) needed+=(Xvfb xdotool ibus-daemon ibus dbus-run-session) ;;
*) echo "unknown mode $mode" >&2; exit 2 ;;
esac
for tool in "${needed[@]}"; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
done
[ "$mode" != ibus ] || [ -e /usr/share/ibus/component/mozc.xml ] || skip "ibus-mozc is not installed"
[ "$mode" != wayland ] || ls /usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so >/dev/null 2>&1 ||
    skip "Qt's Wayland platform is not installed (Debian: qt6-wayland)"

work=$(mktemp -d /tmp/tonvel-desktop-XXXXXX)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
mkdir -p "$work/run" "$work/app"
chmod 700 "$work/run"
cp "$exe" "$work/app/tonvel"
printf '[synth]\r\nsoundfont=/nonexistent.sf2\r\n[dev]\r\ndev_num=0\r\ngakki=midi-monitor:input\r\n' \
    >"$work/app/tonvel.ini"
printf 'output * resolution 1280x800\n' >"$work/sway.conf"
chown -R nobody:nogroup "$work"

export WORK=$work MODE=$mode
unshare --mount --propagation private bash -euo pipefail -c '
mount -t tmpfs tmpfs /dev/shm
ENVIRONMENT=(HOME="$WORK" XDG_RUNTIME_DIR="$WORK/run" XDG_CONFIG_HOME="$WORK/config"
    JACK_DEFAULT_SERVER=tonvel-desktop JACK_NO_START_SERVER=1 ASAN_OPTIONS=detect_leaks=0
    LANG=C.UTF-8 LC_ALL= LANGUAGE=)
user() { setpriv --reuid=nobody --regid=nogroup --clear-groups env "${ENVIRONMENT[@]}" "$@"; }
pids=()
# spawn LOG COMMAND...: in the background as the user, its process id kept for the end.
spawn() {
    local log=$1; shift
    (exec setpriv --reuid=nobody --regid=nogroup --clear-groups env "${ENVIRONMENT[@]}" "$@" \
        >"$log" 2>&1) &
    pids+=($!)
}
waitfor() {  # waitfor TENTHS COMMAND...
    local tenths=$1; shift
    for _ in $(seq "$tenths"); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
    return 1
}
started() { [ "$(grep -cE "^ *[0-9]+: " "$WORK/dump.txt" || true)" -ge 2 ]; }
stop_all() {
    # Last started first, the JACK server last, each with SIGINT: a --sync server whose client
    # was killed can stay stuck. What does not end within 5 s is killed; the private /dev/shm
    # goes with the namespace.
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill -INT "${pids[i]}" 2>/dev/null || true
        (sleep 5; kill -KILL "${pids[i]}" 2>/dev/null) &
        local watchdog=$!
        wait "${pids[i]}" 2>/dev/null || true
        kill "$watchdog" 2>/dev/null || true
    done
}
trap stop_all EXIT

spawn "$WORK/jack.log" jackd --no-realtime --sync -n tonvel-desktop -d dummy -r 48000 -p 128
waitfor 100 user jack_lsp
spawn "$WORK/dump.txt" jack_midi_dump
waitfor 100 bash -c "$(declare -f user); ENVIRONMENT=(${ENVIRONMENT[*]}); user jack_lsp | grep -q midi-monitor"

if [ "$MODE" = wayland ]; then
    spawn "$WORK/sway.log" env WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 \
        sway -c "$WORK/sway.conf"
    waitfor 100 test -S "$WORK/run/wayland-1" || { echo "sway did not start"; cat "$WORK/sway.log"; exit 1; }
    cd "$WORK/app"
    spawn "$WORK/tonvel.log" env WAYLAND_DISPLAY=wayland-1 QT_QPA_PLATFORM=wayland ./tonvel
    waitfor 200 started || { echo "no start-up messages"; cat "$WORK/tonvel.log"; exit 1; }
    # The window is mapped and has the focus: the compositor finds it by its application id.
    focus() {
        user env SWAYSOCK="$(ls "$WORK"/run/sway-ipc.*.sock)" \
            swaymsg "[app_id=\"org.tonvel.Tonvel\"] focus"
    }
    waitfor 100 focus || { echo "the window never appeared"; cat "$WORK/tonvel.log"; exit 1; }
    # One invocation: a key held across two would be released when the first one exits. The
    # pause lets the compositor hand the new keyboard to the window first.
    user env WAYLAND_DISPLAY=wayland-1 wtype -s 300 -P a -s 1500 -p a
    expected="90 3C 64|80 3C 7F|80 3C 7F"
    waitfor 100 bash -c "[ \$(grep -cE \"^ *[0-9]+: \" \"$WORK/dump.txt\") -ge 5 ]" || true
else
    # Xvfb picks a free display and writes its number, alone on the log.
    spawn "$WORK/display" bash -c "exec Xvfb -displayfd 1 -screen 0 1280x800x24 -nolisten tcp \
        -noreset 2>/dev/null"
    waitfor 100 grep -qE "^[0-9]+$" "$WORK/display"
    export DISPLAY=":$(grep -E "^[0-9]+$" "$WORK/display" | head -1)"
    user env DISPLAY="$DISPLAY" dbus-run-session -- bash -euo pipefail -c "
        ibus-daemon --xim --panel=disable --daemonize --replace >\"$WORK/ibus.log\" 2>&1
        for _ in \$(seq 100); do ibus list-engine >/dev/null 2>&1 && break; sleep 0.1; done
        # Setting the engine answers 1 even when it worked: what counts is what it is then.
        ibus engine mozc-jp || true
        [ \"\$(ibus engine)\" = mozc-jp ] || { echo \"mozc is not the engine\"; exit 1; }
        cd \"$WORK/app\"
        QT_QPA_PLATFORM=xcb QT_IM_MODULE=ibus ./tonvel >\"$WORK/tonvel.log\" 2>&1 &
        program=\$!
        for _ in \$(seq 200); do [ \"\$(grep -cE \"^ *[0-9]+: \" \"$WORK/dump.txt\" || true)\" -ge 2 ] && break; sleep 0.1; done
        window=\$(timeout 30 xdotool search --sync --onlyvisible --name \"^Tonvel\$\" | head -1)
        xdotool windowfocus --sync \"\$window\"
        sleep 0.5
        xdotool key --delay 100 h j k
        # Nine messages after the two of the start-up.
        for _ in \$(seq 100); do [ \"\$(grep -cE \"^ *[0-9]+: \" \"$WORK/dump.txt\" || true)\" -ge 11 ] && break; sleep 0.1; done
        kill -INT \$program
        wait \$program
        ibus exit
        # The converter of mozc would outlive the session.
        pkill -INT -x mozc_server || true
    " >"$WORK/session.log" 2>&1 || { echo "the ibus session failed"; cat "$WORK/session.log" "$WORK/ibus.log"; exit 1; }
    expected="90 45 64|80 45 7F|80 45 7F|90 47 64|80 47 7F|80 47 7F|90 48 64|80 48 7F|80 48 7F"
fi
sleep 0.5
got=$(grep -E "^ *[0-9]+: " "$WORK/dump.txt" | tail -n +3 | cut -d: -f2 | awk "{print toupper(\$1\" \"\$2\" \"\$3)}" | paste -sd"|")
if [ "$got" != "$expected" ]; then
    echo "expected $expected"
    echo "got      $got"
    cat "$WORK/tonvel.log"
    exit 1
fi
echo "ok: $got"
'
