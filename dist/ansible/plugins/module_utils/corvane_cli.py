# Runs corvane-cli for the modules of corvane.mirel: always with --json, as an argument list (no
# shell), and turns its document into results and failures that name the devices.
from __future__ import absolute_import, division, print_function

__metaclass__ = type

import json

SCHEMA = "corvane-cli/1"
ADDRESS_PARAMS = ("eParam_DHCP", "eParam_IPAddress", "eParam_NetMask")


def cli_argument_spec():
    return dict(cli_path=dict(type="path", default="corvane-cli"))


def run_cli(module, args):
    """Runs corvane-cli --json ARGS; returns (exit status, document)."""
    command = [module.params["cli_path"], "--json"] + [str(a) for a in args]
    rc, out, err = module.run_command(command)
    try:
        doc = json.loads(out)
    except ValueError:
        module.fail_json(msg="corvane-cli printed no JSON document (exit status %d): %s" % (rc, err.strip()), rc=rc)
    if doc.get("schema") != SCHEMA:
        module.fail_json(msg="corvane-cli speaks schema %r, this collection %r" % (doc.get("schema"), SCHEMA), rc=rc)
    return rc, doc


def failed_devices(doc):
    return [d for d in doc.get("devices", []) if not d.get("ok", True)]


def cause(device):
    """Why a device failed: its error, else its outcome (upgrade), else just that it failed."""
    return device.get("error") or device.get("outcome") or "failed"


def fail_unless_ok(module, rc, doc, **results):
    """Fails the task when corvane-cli did not succeed, naming every device that failed and why."""
    if rc == 0:
        return
    bad = failed_devices(doc)
    if rc == 2 or not bad:
        module.fail_json(msg="corvane-cli: %s" % (doc.get("error") or "failed"), rc=rc, **results)
    names = "; ".join("%s: %s" % (d.get("address"), cause(d)) for d in bad)
    module.fail_json(
        msg="%d of %d MIREL devices failed: %s" % (len(bad), len(doc.get("devices", [])), names),
        failed_devices=[d.get("address") for d in bad],
        rc=rc,
        **results
    )


def device_value(value):
    """A setting as the device stores it: text; booleans as "1"/"0"."""
    if isinstance(value, bool):
        return "1" if value else "0"
    return str(value)
