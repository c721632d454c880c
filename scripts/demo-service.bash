# Sourced by the scripts that run the program against the demo service.
# start_demo_service LOG [ARGS...]: starts "$service" on a free port the system picks (another
# program cannot take it between a guess and the bind) and sets `port` and `service_pid` once it
# listens; false, with the log named, when it never does.
start_demo_service() {
  local log=$1; shift
  "$service" --port 0 "$@" >"$log" 2>&1 &
  service_pid=$!
  port=""
  for _ in $(seq 1 600); do
    port=$(sed -n 's|^orvel-demo-service: http://127\.0\.0\.1:\([0-9]*\),.*|\1|p' "$log" | head -n 1)
    [ -n "$port" ] && return 0
    kill -0 "$service_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "the demo service did not start (log: $log)" >&2
  return 1
}
