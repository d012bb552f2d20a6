# Copyright: Corvane maintainers
# GNU General Public License v3.0+ (see https://www.gnu.org/licenses/gpl-3.0.txt)
from __future__ import absolute_import, division, print_function

__metaclass__ = type


class ModuleDocFragment(object):
    # What every module of corvane.mirel takes to run corvane-cli on the managed host.
    DOCUMENTATION = r"""
options:
  cli_path:
    description: The corvane-cli program.
    type: path
    default: corvane-cli
requirements:
  - corvane-cli (Debian package C(corvane)) on the managed host, a machine inside the venue's network
"""
