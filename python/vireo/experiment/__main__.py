"""python3 -m vireo.experiment GRID.json -o DIR [--workers N] [--scheduler ADDRESS]"""

import sys

from .runner import main

sys.exit(main())
