#!/usr/bin/python
# Copyright: Corvane maintainers
# GNU General Public License v3.0+ (see https://www.gnu.org/licenses/gpl-3.0.txt)
from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
module: mirel_info
short_description: Read the information and configuration of MIREL devices
description:
  - Runs C(corvane-cli --json info) on the managed host for the given devices and returns what each
    reports (name, MAC address, firmware and every configuration value).
  - Fails, naming the devices, when one of them does not answer.
version_added: "1.0.0"
author:
  - Corvane maintainers (@corvane)
options:
  addresses:
    description: The devices' IPv4 addresses.
    type: list
    elements: str
    required: true
notes:
  - Supports check mode (it changes nothing in any mode).
extends_documentation_fragment:
  - corvane.mirel.corvane_cli
"""

EXAMPLES = r"""
- name: Read two encoders
  corvane.mirel.mirel_info:
    addresses: [10.77.0.2, 10.77.0.3]
  register: encoders

- name: Their firmware
  ansible.builtin.debug:
    msg: "{{ encoders.devices | map(attribute='firmware') | list }}"
"""

RETURN = r"""
devices:
  description: One record per device, in the order given.
  returned: always
  type: list
  elements: dict
  sample:
    - address: 10.77.0.2
      ok: true
      name: Stage A
      mac: 02:4d:49:52:00:02
      firmware: V2.1.0_2024031
      values:
        eParam_NDIName: Stage A
        eParam_NDIHXBitRate: "20000"
"""

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.corvane.mirel.plugins.module_utils.corvane_cli import (
    cli_argument_spec,
    fail_unless_ok,
    run_cli,
)


def main():
    options = dict(addresses=dict(type="list", elements="str", required=True))
    options.update(cli_argument_spec())
    module = AnsibleModule(argument_spec=options, supports_check_mode=True)
    if not module.params["addresses"]:
        module.fail_json(msg="no device address given")
    rc, doc = run_cli(module, ["info"] + module.params["addresses"])
    devices = doc.get("devices", [])
    fail_unless_ok(module, rc, doc, devices=devices)
    module.exit_json(changed=False, devices=devices)


if __name__ == "__main__":
    main()
