#!/usr/bin/env bash
# Builds the intro's web page into build-web/site/ and serves it on
# http://127.0.0.1:8000/; build-web/pixelpuszta.html is the same page in one file
# that opens from disk.
#   ./web.sh [--port N] [--host ADDR] [--log]   build, then serve (Ctrl+C stops)
#   ./web.sh --no-serve                         build only
# --host 0.0.0.0 serves every network this machine is on: anyone there can open
# the page. --log prints each request.
set -euo pipefail
cd "$(dirname "$0")"

serve=1
port=8000
host=127.0.0.1
log=0
while [ $# -gt 0 ]; do
  case "$1" in
    --no-serve) serve=0 ;;
    --port|--host)
      [ $# -ge 2 ] || { echo "web.sh: $1 needs a value (try --help)" >&2; exit 2; }
      if [ "$1" = --port ]; then port=$2; else host=$2; fi
      shift ;;
    --port=*) port=${1#--port=} ;;
    --host=*) host=${1#--host=} ;;
    --log) log=1 ;;
    -h|--help) sed -n '2,8s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) echo "web.sh: unknown option '$1' (try --help)" >&2; exit 2 ;;
  esac
  shift
done
if ! [[ "$port" =~ ^[0-9]+$ ]] || [ "$port" -lt 1 ] || [ "$port" -gt 65535 ]; then
  echo "web.sh: --port takes a number from 1 to 65535, not '$port'" >&2
  exit 2
fi

scripts/ensure-deps.sh web
export NODE_PATH=/usr/share/nodejs   # emcc's JavaScript optimizer needs its modules
emcmake cmake -S . -B build-web -G Ninja -DCMAKE_BUILD_TYPE=Release -DINTRO_TESTS=OFF \
  -DCMAKE_CROSSCOMPILING_EMULATOR=node 2>&1 >/dev/null | { grep -v '^configure:' >&2 || true; }
cmake --build build-web --target intro-web intro-web-single-page
echo "web.sh: the site is in build-web/site/ (any static file server can serve it);"
echo "web.sh: build-web/pixelpuszta.html is the same page in one file that opens from disk"
[ "$serve" -eq 1 ] || exit 0
exec python3 - "$host" "$port" "$log" build-web/site <<'EOF'
import errno, functools, http.server, socket, subprocess, sys

host, port, log, folder = sys.argv[1], int(sys.argv[2]), sys.argv[3] == "1", sys.argv[4]

class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8",
                      ".wasm": "application/wasm", ".png": "image/png", "": "application/octet-stream"}

    def log_message(self, format, *args):
        if log:
            super().log_message(format, *args)

class Server(http.server.ThreadingHTTPServer):
    address_family = socket.AF_INET6 if ":" in host else socket.AF_INET

try:
    server = Server((host, port), functools.partial(Handler, directory=folder))
except OSError as error:
    if error.errno == errno.EADDRINUSE:
        sys.exit(f"web.sh: port {port} on {host} is taken (another server?): choose another with --port, e.g. --port {port + 1}")
    sys.exit(f"web.sh: cannot serve on {host} port {port}: {error.strerror}")
if host in ("0.0.0.0", "::"):
    try:
        addresses = subprocess.run(["hostname", "-I"], capture_output=True, text=True).stdout.split()
    except OSError:
        addresses = []
    print(f"web.sh: serving on port {port} of every network of this machine: anyone on them can open the page")
    for address in addresses:
        if (":" in address) != (":" in host):  # 0.0.0.0 is every IPv4 address, :: every IPv6 one
            continue
        print(f"web.sh:   http://{'[' + address + ']' if ':' in address else address}:{port}/")
else:
    print(f"web.sh: serving on http://{'[' + host + ']' if ':' in host else host}:{port}/ (Ctrl+C stops)")
sys.stdout.flush()
try:
    server.serve_forever()
except KeyboardInterrupt:
    pass
EOF
