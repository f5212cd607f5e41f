# shellcheck shell=bash
# Sourced by setup.sh and deps.sh. `apt_get ARGS...` runs apt-get as root (through sudo when
# not run as root) without questions, once no other apt or dpkg run holds the package manager's
# locks: it waits for them up to APT_LOCK_WAIT seconds, saying once on stderr that it waits, and
# waits again should another run take them between the check and apt-get's start. After that
# apt-get names the lock it could not get.
APT_LOCK_WAIT=300

# dpkg's front-end and database locks, apt's package-list and download locks.
APT_LOCKS=(/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock
  /var/cache/apt/archives/lock)

# True when a process holds a lock on one of APT_LOCKS: /proc/locks lists every lock by the
# device and inode of its file, for any user to read.
apt_lock_held() {
  local f st major minor inode keys=()
  for f in "${APT_LOCKS[@]}"; do
    st=$(stat -L -c '%Hd %Ld %i' "$f" 2>/dev/null) || continue
    read -r major minor inode <<<"$st"
    keys+=("$(printf '%02x:%02x:%s' "$major" "$minor" "$inode")")
  done
  ((${#keys[@]})) || return 1
  awk -v keys="${keys[*]}" '
    BEGIN { n = split(keys, k, " "); for (i = 1; i <= n; i++) wanted[k[i]] = 1 }
    { for (i = 1; i <= NF; i++) if ($i in wanted) held = 1 }
    END { exit !held }' /proc/locks 2>/dev/null
}

apt_get() {
  local start=$SECONDS said=0 status left as_root=()
  [[ $(id -u) -eq 0 ]] || as_root=(sudo)
  while :; do
    while apt_lock_held && ((SECONDS - start < APT_LOCK_WAIT)); do
      if ((!said)); then
        echo "${0##*/}: waiting for the package manager lock (held by another apt or dpkg run)" >&2
        said=1
      fi
      sleep 1
    done
    # apt-get waits for a lock taken meanwhile only for what is left of the wait.
    left=$((APT_LOCK_WAIT - (SECONDS - start)))
    ((left > 0)) || left=0
    status=0
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
      apt-get -o DPkg::Lock::Timeout="$left" "$@" || status=$?
    ((status != 0)) && apt_lock_held && ((SECONDS - start < APT_LOCK_WAIT)) || return "$status"
  done
}
