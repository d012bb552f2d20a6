#!/usr/bin/python
# Copyright: Corvane maintainers
# GNU General Public License v3.0+ (see https://www.gnu.org/licenses/gpl-3.0.txt)
from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
module: mirel_facts
short_description: Find the MIREL devices of a venue's network as facts
description:
  - Runs C(corvane-cli --json discover) on the managed host, a machine inside the venue's network.
  - Sweeps the host's IPv4 networks as the Corvane window does and probes every live address and every
    given address, range or network; sets the fact C(mirel_devices).
  - Reads only; never changes anything.
version_added: "1.0.0"
author:
  - Corvane maintainers (@corvane)
options:
  addresses:
    description:
      - Addresses, ranges (C(10.1.2.10-40)) or networks up to /22 to probe besides the sweep, for devices
        behind a router.
    type: list
    elements: str
    default: []
  sweep:
    description: Sweep the host's IPv4 networks.
    type: bool
    default: true
  saved:
    description: Also probe the addresses the Corvane window keeps on the host (C(~/.config/Corvane/Corvane.conf)).
    type: bool
    default: false
  timeout:
    description: Seconds after which the sweep ends.
    type: int
    default: 60
notes:
  - Supports check mode (it changes nothing in any mode).
extends_documentation_fragment:
  - corvane.mirel.corvane_cli
"""

EXAMPLES = r"""
- name: Find the venue's devices
  corvane.mirel.mirel_facts:

- name: Also the devices behind the stage router
  corvane.mirel.mirel_facts:
    addresses:
      - 10.78.0.0/24

- name: The MIREL devices' addresses
  ansible.builtin.debug:
    msg: "{{ mirel_devices | selectattr('model', 'equalto', 'MIREL') | map(attribute='address') | list }}"
"""

RETURN = r"""
ansible_facts:
  description: Facts set by the module.
  returned: always
  type: complex
  contains:
    mirel_devices:
      description: The devices found, by address.
      returned: always
      type: list
      elements: dict
      sample:
        - address: 10.77.0.2
          model: MIREL
          name: Stage A
          mac: 02:4d:49:52:00:02
          firmware: V2.1.0_2024031
          ok: true
"""

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.corvane.mirel.plugins.module_utils.corvane_cli import (
    cli_argument_spec,
    fail_unless_ok,
    run_cli,
)


def main():
    options = dict(
        addresses=dict(type="list", elements="str", default=[]),
        sweep=dict(type="bool", default=True),
        saved=dict(type="bool", default=False),
        timeout=dict(type="int", default=60),
    )
    options.update(cli_argument_spec())
    module = AnsibleModule(argument_spec=options, supports_check_mode=True)
    args = ["discover", "--timeout", str(module.params["timeout"])]
    for entry in module.params["addresses"]:
        args += ["--address", entry]
    if not module.params["sweep"]:
        args.append("--no-sweep")
    if not module.params["saved"]:
        args.append("--no-saved")
    rc, doc = run_cli(module, args)
    fail_unless_ok(module, rc, doc)
    module.exit_json(changed=False, ansible_facts=dict(mirel_devices=doc.get("devices", [])))


if __name__ == "__main__":
    main()
