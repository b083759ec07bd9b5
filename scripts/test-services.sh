# Sourced by scripts/test.sh: starts the services the tests talk to and stops
# them again. Everything lives in one temporary folder and listens on
# loopback only.
#
# A private CUPS server: its own configuration, spool and state, a backend of
# ours that keeps each job in a folder, and two queues:
#   vel-raw  raw queue, the document arrives byte for byte
#   vel-ppd  a queue with a small PPD offering A4, Letter, A5 and two-sided printing
# The tests find it through CUPS_SERVER and VEL_CUPS_JOBS, and skip the real
# printing tests when those are not set.
#
# A private virtual display (Xvfb) for the window tests: Xvfb picks a free
# display number itself (several test runs may share the machine); the tests
# find it through DISPLAY and VEL_TEST_DISPLAY and skip without it.

start_private_cups() {
  local top=$1
  local dir="$top/cups"
  mkdir -p "$dir"/{spool,cache,state,log,serverbin/backend,jobs,ppd,tmp}
  chmod 755 "$top" "$dir"
  chmod 1777 "$dir/tmp"
  chmod 777 "$dir/jobs"
  local sub
  for sub in filter driver daemon cgi-bin notifier monitor; do
    [ -e "/usr/lib/cups/$sub" ] && ln -s "/usr/lib/cups/$sub" "$dir/serverbin/$sub"
  done
  install -m 0700 tests/cups/velsave "$dir/serverbin/backend/velsave"
  local port
  for port in $(seq 18631 18700); do
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then break; fi
  done
  cat > "$dir/cupsd.conf" <<CONF
Listen 127.0.0.1:$port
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
  /usr/sbin/cupsd -f -c "$dir/cupsd.conf" -s "$dir/cups-files.conf" &
  VEL_CUPSD_PID=$!
  export CUPS_SERVER="127.0.0.1:$port"
  local i
  for i in $(seq 1 100); do
    lpstat -r 2>/dev/null | grep -q "is running" && break
    sleep 0.05
  done
  if ! lpstat -r 2>/dev/null | grep -q "is running"; then
    echo "test-services: the private CUPS server did not start; printing tests will skip" >&2
    kill "$VEL_CUPSD_PID" 2>/dev/null || true
    unset CUPS_SERVER VEL_CUPSD_PID
    return 0
  fi
  lpadmin -p vel-raw -E -v "velsave:$dir/jobs" -m raw 2>/dev/null
  cp tests/cups/vel-test.ppd "$dir/ppd/vel-test.ppd"
  lpadmin -p vel-ppd -E -v "velsave:$dir/jobs" -P "$dir/ppd/vel-test.ppd" 2>/dev/null
  lpadmin -d vel-ppd
  export VEL_CUPS_JOBS="$dir/jobs"
  echo "test-services: private CUPS server on $CUPS_SERVER"
}

start_private_display() {
  local top=$1
  if ! command -v Xvfb >/dev/null 2>&1; then
    echo "test-services: Xvfb is missing; window tests will skip" >&2
    unset DISPLAY
    return 0
  fi
  local fifo="$top/display"
  rm -f "$fifo"
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -noreset 3>"$fifo" >/dev/null 2>&1 &
  VEL_XVFB_PID=$!
  local number=""
  read -r -t 10 number <"$fifo" || true
  rm -f "$fifo"
  if [ -z "$number" ]; then
    echo "test-services: the virtual display did not start; window tests will skip" >&2
    kill "$VEL_XVFB_PID" 2>/dev/null || true
    unset VEL_XVFB_PID DISPLAY
    return 0
  fi
  export DISPLAY=":$number"
  export VEL_TEST_DISPLAY=":$number"
  export LIBGL_ALWAYS_SOFTWARE=1
  echo "test-services: virtual display $DISPLAY"
}

start_test_services() {
  VEL_SERVICES_DIR=$(mktemp -d /tmp/velmorandist-services.XXXXXX)
  start_private_cups "$VEL_SERVICES_DIR"
  start_private_display "$VEL_SERVICES_DIR"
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
  return 0
}
