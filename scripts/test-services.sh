# shellcheck shell=bash
# Sourced by scripts/test.sh: starts the services the tests talk to and stops
# them again. Everything lives in one temporary folder and listens on
# loopback only.
#
# A private CUPS server: its own configuration, spool and state, a backend of
# ours that keeps each job in a folder, and three queues:
#   vel-raw     raw queue, the document arrives byte for byte
#   vel-ppd     a queue with a small PPD offering A4, Letter, A5 and two-sided printing
#   vel-duplex  the same PPD set to print two-sided unless a job says otherwise
# The tests find it through CUPS_SERVER and VEL_CUPS_JOBS, and skip the real
# printing tests when those are not set. A test that needs a server of its
# own (one it stops, or with a server-wide setting) lays one out with
# write_private_cups_config and add_private_cups_queues
# (tests/support/private_cups.h).
#
# A private virtual display (Xvfb) for the window tests: Xvfb picks a free
# display number itself (several test runs may share the machine); the tests
# find it through DISPLAY and VEL_TEST_DISPLAY and skip without it.
#
# start_test_services fails, printing the log of each service that did not
# start, and stops what it started. With VEL_SKIP_SERVICES=1 it goes on
# without them instead, and the tests that need them skip.

# Says that a service did not start. With VEL_SKIP_SERVICES=1 its tests will
# skip; otherwise its log follows and the call fails.
#   service_failed WHAT TESTS LOG...
service_failed() {
  local what=$1 tests=$2
  shift 2
  if [ "${VEL_SKIP_SERVICES:-0}" = 1 ]; then
    echo "test-services: $what; $tests tests will skip (VEL_SKIP_SERVICES=1)" >&2
    return 0
  fi
  echo "test-services: $what (set VEL_SKIP_SERVICES=1 to run the tests without it)" >&2
  local log
  for log in "$@"; do
    if [ -s "$log" ]; then
      echo "test-services: $log:" >&2
      tail -n 40 "$log" | sed 's/^/  /' >&2
    else
      echo "test-services: $log is empty" >&2
    fi
  done
  return 1
}

# Whether the CUPS server that CUPS_SERVER names answers. lpstat says so in
# words only (it ends with status 0 either way), and in the locale's
# language: it is asked in English.
cups_is_running() {
  local state
  state=$(LC_ALL=C lpstat -r 2>/dev/null) || return 1
  [[ $state == *"scheduler is running"* ]]
}

# Lays out a private CUPS server in TOP/cups: its folders, cupsd.conf
# (listening on PORT of 127.0.0.1 when PORT is not empty, and always on the
# socket TOP/cups/cups.sock), cups-files.conf, the print system's programs
# linked into its ServerBin, and the tests' backend. Further lines for
# cupsd.conf (such as "MaxCopies 5") follow PORT. Run again on the same
# folder, it writes the same files again and nothing outside the folder.
#   write_private_cups_config TOP PORT [CUPSD_CONF_LINE...]
write_private_cups_config() {
  local top=$1 port=$2
  shift 2
  local dir="$top/cups"
  mkdir -p "$dir"/{spool,cache,state,log,serverbin/backend,jobs,ppd,tmp}
  chmod 755 "$top" "$dir"
  chmod 1777 "$dir/tmp"
  chmod 777 "$dir/jobs"
  local sub
  for sub in filter driver daemon cgi-bin notifier monitor; do
    # -n: a link already there is replaced, not followed into the folder
    # it names.
    [ -e "/usr/lib/cups/$sub" ] && ln -sfn "/usr/lib/cups/$sub" "$dir/serverbin/$sub"
  done
  install -m 0700 tests/cups/velsave "$dir/serverbin/backend/velsave"
  {
    if [ -n "$port" ]; then echo "Listen 127.0.0.1:$port"; fi
    cat <<CONF
Listen $dir/cups.sock
Browsing No
WebInterface No
DefaultAuthType None
LogLevel warn
MaxLogSize 0
<Location />
  Order allow,deny
  Allow from 127.0.0.1
</Location>
<Location /admin>
  Order allow,deny
  Allow from 127.0.0.1
</Location>
<Policy default>
  <Limit All>
    Order allow,deny
    Allow from 127.0.0.1
  </Limit>
</Policy>
CONF
    local line
    for line in "$@"; do echo "$line"; done
  } > "$dir/cupsd.conf"
  cat > "$dir/cups-files.conf" <<CONF
ServerRoot $dir
RequestRoot $dir/spool
CacheDir $dir/cache
StateDir $dir/state
TempDir $dir/tmp
AccessLog $dir/log/access_log
ErrorLog $dir/log/error_log
PageLog $dir/log/page_log
ServerBin $dir/serverbin
DataDir /usr/share/cups
DocumentRoot /usr/share/cups/doc-root
FileDevice No
CONF
}

# Adds the tests' three queues to the private server of TOP/cups that
# CUPS_SERVER names, vel-ppd the default.
#   add_private_cups_queues TOP
add_private_cups_queues() {
  local dir="$1/cups"
  # lpadmin warns that raw queues and PPDs are deprecated; only a failure
  # is shown.
  quiet_unless_failed lpadmin -p vel-raw -E -v "velsave:$dir/jobs" -m raw || return 1
  cp tests/cups/vel-test.ppd "$dir/ppd/vel-test.ppd"
  quiet_unless_failed lpadmin -p vel-ppd -E -v "velsave:$dir/jobs" -P "$dir/ppd/vel-test.ppd" || return 1
  sed 's/^\*DefaultDuplex: None$/*DefaultDuplex: DuplexNoTumble/' tests/cups/vel-test.ppd >"$dir/ppd/vel-duplex.ppd"
  quiet_unless_failed lpadmin -p vel-duplex -E -v "velsave:$dir/jobs" -P "$dir/ppd/vel-duplex.ppd" || return 1
  lpadmin -d vel-ppd
}

# Runs the command; what it wrote on standard error is shown only when it
# fails.
quiet_unless_failed() {
  local said status=0
  said=$("$@" 2>&1 >/dev/null) || status=$?
  if [ "$status" -ne 0 ]; then printf '%s\n' "$said" >&2; fi
  return "$status"
}

start_private_cups() {
  local top=$1
  local dir="$top/cups"
  local port
  for port in $(seq 18631 18700); do
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then break; fi
  done
  write_private_cups_config "$top" "$port"
  if [ ! -x /usr/sbin/cupsd ] || ! command -v lpstat >/dev/null 2>&1; then
    unset CUPS_SERVER
    service_failed "the print server is missing (/usr/sbin/cupsd or lpstat)" printing
    return
  fi
  /usr/sbin/cupsd -f -c "$dir/cupsd.conf" -s "$dir/cups-files.conf" >"$dir/log/cupsd_output" 2>&1 &
  VEL_CUPSD_PID=$!
  export CUPS_SERVER="127.0.0.1:$port"
  local i
  for i in $(seq 1 100); do
    cups_is_running && break
    kill -0 "$VEL_CUPSD_PID" 2>/dev/null || break
    sleep 0.05
  done
  if ! cups_is_running; then
    local why="it did not answer within 5 seconds" status=0
    if kill -0 "$VEL_CUPSD_PID" 2>/dev/null; then
      kill "$VEL_CUPSD_PID" 2>/dev/null || true
      wait "$VEL_CUPSD_PID" 2>/dev/null || true
    else
      wait "$VEL_CUPSD_PID" 2>/dev/null || status=$?
      why="cupsd ended with status $status"
    fi
    unset CUPS_SERVER VEL_CUPSD_PID
    service_failed "the private CUPS server did not start ($why)" printing \
      "$dir/log/cupsd_output" "$dir/log/error_log"
    return
  fi
  if ! add_private_cups_queues "$top" 2>"$dir/log/queues"; then
    kill "$VEL_CUPSD_PID" 2>/dev/null || true
    wait "$VEL_CUPSD_PID" 2>/dev/null || true
    unset CUPS_SERVER VEL_CUPSD_PID
    service_failed "the private CUPS server did not take its queues" printing \
      "$dir/log/queues" "$dir/log/error_log"
    return
  fi
  export VEL_CUPS_JOBS="$dir/jobs"
  echo "test-services: private CUPS server on $CUPS_SERVER"
}

start_private_display() {
  local top=$1
  if ! command -v Xvfb >/dev/null 2>&1; then
    unset DISPLAY
    service_failed "Xvfb is missing" window
    return
  fi
  local fifo="$top/display"
  rm -f "$fifo"
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -noreset 3>"$fifo" >"$top/xvfb.log" 2>&1 &
  VEL_XVFB_PID=$!
  local number=""
  read -r -t 10 number <"$fifo" || true
  rm -f "$fifo"
  if [ -z "$number" ]; then
    local why="it gave no display number within 10 seconds" status=0
    if kill -0 "$VEL_XVFB_PID" 2>/dev/null; then
      kill "$VEL_XVFB_PID" 2>/dev/null || true
      wait "$VEL_XVFB_PID" 2>/dev/null || true
    else
      wait "$VEL_XVFB_PID" 2>/dev/null || status=$?
      why="Xvfb ended with status $status"
    fi
    unset VEL_XVFB_PID DISPLAY
    service_failed "the virtual display did not start ($why)" window "$top/xvfb.log"
    return
  fi
  export DISPLAY=":$number"
  export VEL_TEST_DISPLAY=":$number"
  export LIBGL_ALWAYS_SOFTWARE=1
  echo "test-services: virtual display $DISPLAY"
}

start_test_services() {
  VEL_SERVICES_DIR=$(mktemp -d /tmp/velmorandist-services.XXXXXX) || return 1
  local failed=0
  start_private_cups "$VEL_SERVICES_DIR" || failed=1
  start_private_display "$VEL_SERVICES_DIR" || failed=1
  if [ "$failed" != 0 ]; then
    stop_test_services
    return 1
  fi
  return 0
}

stop_test_services() {
  if [ -n "${VEL_XVFB_PID:-}" ]; then
    kill "$VEL_XVFB_PID" 2>/dev/null || true
    wait "$VEL_XVFB_PID" 2>/dev/null || true
  fi
  if [ -n "${VEL_CUPSD_PID:-}" ]; then
    kill "$VEL_CUPSD_PID" 2>/dev/null || true
    wait "$VEL_CUPSD_PID" 2>/dev/null || true
  fi
  [ -n "${VEL_SERVICES_DIR:-}" ] && rm -rf "$VEL_SERVICES_DIR"
  unset VEL_XVFB_PID VEL_CUPSD_PID VEL_SERVICES_DIR
  return 0
}
