#!/usr/bin/env bash
# Starts the real components the tests talk to, private to this run: an X server (Xvfb), a
# session D-Bus, and a PulseAudio daemon with a null speaker and a microphone fed from a second
# null sink. Source it; `velkin_test_env_stop` ends them.
velkin_test_env_dir=$(mktemp -d /tmp/velkin-test-env.XXXXXX)
velkin_test_env_pids=()

velkin_test_env_stop() {
  for pid in "${velkin_test_env_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  if [ -n "${PULSE_SERVER:-}" ]; then pulseaudio --kill 2>/dev/null || true; fi
  rm -rf "$velkin_test_env_dir"
}

# X server
if [ -z "${VELKIN_KEEP_DISPLAY:-}" ]; then
  for n in $(seq 90 120); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display_number=$n; break; }
  done
  Xvfb ":$display_number" -screen 0 1920x1080x24 -nolisten tcp >"$velkin_test_env_dir/xvfb.log" 2>&1 &
  velkin_test_env_pids+=($!)
  export DISPLAY=":$display_number"
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display_number" ] && break; sleep 0.1; done
fi

# Session bus
eval "$(dbus-launch --sh-syntax)"
velkin_test_env_pids+=("$DBUS_SESSION_BUS_PID")

# PulseAudio: a private runtime dir so it never meets a desktop's own server.
export XDG_RUNTIME_DIR="$velkin_test_env_dir/runtime"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export PULSE_RUNTIME_PATH="$XDG_RUNTIME_DIR/pulse"
if pulseaudio -D --exit-idle-time=-1 -n --load=module-native-protocol-unix \
    --log-target=file:"$velkin_test_env_dir/pulse.log" 2>/dev/null; then
  for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
  pactl load-module module-null-sink sink_name=velkin_speaker \
    sink_properties=device.description=Velkin-Test-Speaker >/dev/null
  pactl load-module module-null-sink sink_name=velkin_mic_feed \
    sink_properties=device.description=Velkin-Test-Mic-Feed >/dev/null
  pactl load-module module-remap-source source_name=velkin_mic master=velkin_mic_feed.monitor \
    source_properties=device.description=Velkin-Test-Microphone >/dev/null
  pactl set-default-sink velkin_speaker
  pactl set-default-source velkin_mic
  export VELKIN_TEST_PULSE=1
else
  echo "[test-env] PulseAudio did not start; audio tests that need it will skip" >&2
fi
