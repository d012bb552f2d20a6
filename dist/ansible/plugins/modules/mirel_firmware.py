#!/usr/bin/python
# Copyright: Corvane maintainers
# GNU General Public License v3.0+ (see https://www.gnu.org/licenses/gpl-3.0.txt)
from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
module: mirel_firmware
short_description: Upgrade the firmware of MIREL devices that run an older one
description:
  - Upgrades devices to one firmware package through C(corvane-cli upgrade --only-older) on the managed
    host, the Corvane window's batch upgrade with its safeguards (the package's MD5 checked by each
    device, a time limit per device).
  - Only devices whose firmware is older than the package get it; corvane-cli decides which, by the
    window's rule. The others are left alone, so a second run reports no change.
  - Fails, naming each device and its cause, when a device did not take the package (upload not
    confirmed, update failed or its outcome not known, not back within 300 s, not reachable, not a MIREL
    device, its settings not written back with I(keep_settings)).
version_added: "1.0.0"
author:
  - Corvane maintainers (@corvane)
options:
  addresses:
    description:
      - The devices' IPv4 addresses.
      - Either I(addresses) or I(all).
    type: list
    elements: str
  all:
    description:
      - Every MIREL device that C(corvane-cli discover) finds in the host's networks.
      - Either I(addresses) or I(all).
    type: bool
    default: false
  package:
    description:
      - The firmware package (a C(.dat) file) on the managed host.
      - Its version is in its name, as in the maker's packages (C(MIREL_2612010.dat)).
    type: path
    required: true
  keep_settings:
    description:
      - Keep each device's settings over the upgrade, as the window's upgrade that keeps the configuration
        does - read before the upload, written back when the device is back.
      - A device whose settings cannot be read first is upgraded without them (the task runs
        C(corvane-cli upgrade --yes), as nobody is there to answer); its record then says
        C(restored=false) and the task fails naming it, since its settings were lost.
    type: bool
    default: false
notes:
  - Supports check mode and C(--diff); check mode reads the devices' firmware and sends nothing.
  - An upgrade takes minutes; each device restarts onto the new firmware.
extends_documentation_fragment:
  - corvane.mirel.corvane_cli
"""

EXAMPLES = r"""
- name: The venue's MIREL devices on the new firmware, with their settings kept
  corvane.mirel.mirel_firmware:
    addresses: "{{ mirel_devices | selectattr('model', 'equalto', 'MIREL') | map(attribute='address') | list }}"
    package: /var/lib/corvane/MIREL_2612010.dat
    keep_settings: true

- name: Every MIREL device the host finds
  corvane.mirel.mirel_firmware:
    all: true
    package: /var/lib/corvane/MIREL_2612010.dat
  register: mirel_upgraded

- name: Which devices were upgraded
  ansible.builtin.debug:
    msg: "{{ mirel_upgraded.changed_devices }}"
"""

RETURN = r"""
devices:
  description:
    - One record per device as corvane-cli reports it, with its firmware before (C(firmware)) and its
      C(outcome) - C(succeeded), C(unknown) (the update's outcome is not known), C(current) (not older,
      nothing sent), C(would-upgrade) (check mode) or C(left-out) (nothing sent).
  returned: always
  type: list
  elements: dict
  sample:
    - address: 10.77.0.2
      ok: true
      mac: 02:4d:49:52:00:02
      model: MIREL
      firmware: V3.2.1_2501201
      outcome: succeeded
      firmwareAfter: V4.3.0_2612010
      restored: true
changed_devices:
  description: The addresses of the devices that were (in check mode, would be) upgraded.
  returned: always
  type: list
  elements: str
  sample: [10.77.0.2]
summary:
  description: The batch's counts - devices upgrading, succeeded and unknown.
  returned: always
  type: dict
  sample: {upgrading: 1, succeeded: 1, unknown: 0}
failed_devices:
  description: The addresses of the devices that did not take the package.
  returned: failure
  type: list
  elements: str
  sample: [10.77.0.3]
"""

import os

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.corvane.mirel.plugins.module_utils.corvane_cli import (
    cli_argument_spec,
    fail_unless_ok,
    run_cli,
)

# The outcomes after which a device runs (or may run) other firmware.
UPGRADED = ("succeeded", "unknown")


def diff_of(devices, package):
    before, after = {}, {}
    for d in devices:
        before[d["address"]] = d.get("firmware", "")
        after[d["address"]] = d.get("firmwareAfter") or package
    return dict(before=before, after=after)


def main():
    options = dict(
        addresses=dict(type="list", elements="str"),
        all=dict(type="bool", default=False),
        package=dict(type="path", required=True),
        keep_settings=dict(type="bool", default=False),
    )
    options.update(cli_argument_spec())
    module = AnsibleModule(
        argument_spec=options, supports_check_mode=True, mutually_exclusive=[("addresses", "all")]
    )
    addresses = module.params["addresses"] or []
    if not addresses and not module.params["all"]:
        module.fail_json(msg="no device address given (addresses, or all: true)")

    args = ["upgrade", module.params["package"]]
    args += addresses if addresses else ["--all"]
    args += ["--only-older", "--yes"]
    if module.params["keep_settings"]:
        args.append("--keep-settings")
    if module.check_mode:
        args.append("--dry-run")
    rc, doc = run_cli(module, args)

    devices = doc.get("devices", [])
    changing = UPGRADED + ("would-upgrade",) if module.check_mode else UPGRADED
    changed = [d for d in devices if d.get("outcome") in changing]
    result = dict(
        changed=bool(changed),
        changed_devices=[d.get("address") for d in changed],
        devices=devices,
        summary=doc.get("summary", {}),
    )
    if module._diff:
        result["diff"] = diff_of(changed, os.path.basename(module.params["package"]))
    fail_unless_ok(module, rc, doc, **result)
    module.exit_json(**result)


if __name__ == "__main__":
    main()
