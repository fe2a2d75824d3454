#!/usr/bin/env bash
# Starts the workbench on a virtual X display with an image named on its command line, lets
# it save a screenshot of the screen, and checks that the image is on it.
# Usage: screenshot_test.sh VIREO_LAB SCREENSHOT_CHECK IMAGE WORK_DIR
set -euo pipefail
program=$1 check=$2 image=$3 work=$4
command -v xvfb-run >/dev/null || { echo "xvfb-run is not installed"; exit 77; }
mkdir -p "$work"
shot="$work/vireo-lab-screen.png"
rm -f "$shot"
# The recent files it keeps go to the work folder, not the user's settings.
export XDG_CONFIG_HOME="$work/config"
xvfb-run -a -s "-screen 0 1280x800x24" "$program" --screenshot "$shot" "$image"
"$check" "$shot" "$image"
