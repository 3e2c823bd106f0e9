#!/bin/sh
# Runs a test program with a /dev/shm of its own where it can have one (as root): the JACK
# servers it starts then leave no row in the machine's table of server names, whatever happens
# to them.
if [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null 2>&1; then
    exec unshare --mount --propagation private \
        sh -c 'mount -t tmpfs -o mode=1777 tmpfs /dev/shm && exec "$@"' private_shm "$@"
fi
exec "$@"
