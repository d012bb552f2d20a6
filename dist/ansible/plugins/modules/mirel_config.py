#!/usr/bin/python
# Copyright: Corvane maintainers
# GNU General Public License v3.0+ (see https://www.gnu.org/licenses/gpl-3.0.txt)
from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
module: mirel_config
short_description: Give MIREL devices the desired settings
description:
  - Gives one or many devices the same settings through C(corvane-cli config apply) on the managed host,
    with the rules of the Corvane window's configuration files.
  - Reads each device first and writes only what differs, so a second run with the same settings reports
    no change. Values are compared as the device stores them (numbers by value).
  - After the writes the window's restart rule applies (DHCP changed, reboot; static address or mask
    changed with DHCP off, restart) unless C(restart=false).
  - Fails, naming each device and its cause, when a device does not answer or refuses a value.
version_added: "1.0.0"
author:
  - Corvane maintainers (@corvane)
options:
  addresses:
    description: The devices' IPv4 addresses.
    type: list
    elements: str
    required: true
  settings:
    description:
      - Parameter name to value, as the device stores it (for example C(eParam_NDIHXBitRate) in kbit/s,
        C(eParam_DHCP) 0 or 1; booleans are taken as 1 and 0).
      - The address settings C(eParam_DHCP), C(eParam_IPAddress) and C(eParam_NetMask) are applied to
        exactly one device per task.
      - A value outside its range or of the wrong form fails the task before anything is sent.
    type: dict
    required: true
  restart:
    description: Restart a device where the window's save would.
    type: bool
    default: true
notes:
  - Supports check mode and C(--diff); check mode reads the devices and changes nothing.
extends_documentation_fragment:
  - corvane.mirel.corvane_cli
"""

EXAMPLES = r"""
- name: The same encoding on every stage encoder
  corvane.mirel.mirel_config:
    addresses: "{{ mirel_devices | selectattr('model', 'equalto', 'MIREL') | map(attribute='address') | list }}"
    settings:
      eParam_HXControlRate: CBR
      eParam_NDIHXBitRate: 20000
      eParam_NDIHXGopLength: 60

- name: A static address for one device (it restarts onto it)
  corvane.mirel.mirel_config:
    addresses: [10.77.0.2]
    settings:
      eParam_DHCP: 0
      eParam_IPAddress: 10.77.0.50
      eParam_NetMask: 255.255.255.0
"""

RETURN = r"""
devices:
  description: One record per device with what was (in check mode, would be) changed.
  returned: always
  type: list
  elements: dict
  sample:
    - address: 10.77.0.2
      ok: true
      changed: true
      changes:
        - param: eParam_NDIHXGopLength
          from: "100"
          to: "60"
          ok: true
      restart: ""
changed_devices:
  description: The addresses of the devices that were (or would be) changed.
  returned: always
  type: list
  elements: str
  sample: [10.77.0.2]
"""

import json
import os
import tempfile

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.corvane.mirel.plugins.module_utils.corvane_cli import (
    ADDRESS_PARAMS,
    cli_argument_spec,
    device_value,
    fail_unless_ok,
    run_cli,
)


def settings_file(settings):
    """The settings as a configuration file of the window (values only)."""
    handle, path = tempfile.mkstemp(prefix="mirel_config.", suffix=".json")
    with os.fdopen(handle, "w") as f:
        json.dump(
            {
                "format": "corvane-device-settings",
                "version": 1,
                "device": {"model": "MIREL", "name": "", "mac": "", "firmware": ""},
                "values": dict((k, device_value(v)) for k, v in settings.items()),
            },
            f,
        )
    return path


def diff_of(devices):
    before, after = {}, {}
    for d in devices:
        for c in d.get("changes", []):
            before.setdefault(d["address"], {})[c["param"]] = c["from"]
            after.setdefault(d["address"], {})[c["param"]] = c["to"]
    return dict(before=before, after=after)


def main():
    options = dict(
        addresses=dict(type="list", elements="str", required=True),
        settings=dict(type="dict", required=True),
        restart=dict(type="bool", default=True),
    )
    options.update(cli_argument_spec())
    module = AnsibleModule(argument_spec=options, supports_check_mode=True)
    addresses = module.params["addresses"]
    settings = module.params["settings"]
    if not addresses:
        module.fail_json(msg="no device address given")
    if not settings:
        module.fail_json(msg="no setting given")
    address = sorted(p for p in settings if p in ADDRESS_PARAMS)
    if address and len(addresses) != 1:
        module.fail_json(
            msg="address settings (%s) apply to one device per task, not to %d" % (", ".join(address), len(addresses))
        )

    path = settings_file(settings)
    try:
        rc, preview = run_cli(module, ["config", "apply", path, "--dry-run"] + addresses)
        devices = preview.get("devices", [])
        fail_unless_ok(module, rc, preview, devices=devices)
        changing = [d["address"] for d in devices if d.get("changed")]
        result = dict(changed=bool(changing), changed_devices=changing, devices=devices)
        if module._diff:
            result["diff"] = diff_of(devices)
        if module.check_mode or not changing:
            module.exit_json(**result)

        args = ["config", "apply", path] + changing
        if not module.params["restart"]:
            args.append("--no-restart")
        # Address settings go to one device only: then the list is that one device.
        rc, applied = run_cli(module, args)
        written = applied.get("devices", [])
        result["devices"] = written
        fail_unless_ok(module, rc, applied, **result)
        module.exit_json(**result)
    finally:
        os.unlink(path)


if __name__ == "__main__":
    main()
