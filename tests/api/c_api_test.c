/* SPDX-License-Identifier: MIT */
/* Uses the library from C99 through its public header alone: the header is real C, and C99 is
 * the oldest C it supports (C89 is not: it lacks <stdint.h> and a comma after the last
 * enumerator). */
#include <osdprobe.h>
#include <stdio.h>
#include <string.h>

#include "install/c_check.h"

int main(void) {
  int64_t t0 = get_timestamp_with_msec();
  CHECK(t0 > 1600000000000LL); /* after September 2020: milliseconds, not seconds */
  CHECK(strcmp(osdprobe_result_name(OSDPROBE_ETIMEDOUT), "OSDPROBE_ETIMEDOUT") == 0);
  CHECK(strcmp(osdprobe_result_name(-8), "unknown") == 0);
  CHECK(OSDPROBE_ERECV == -16);
  {
    link_info record;
    int32_t result = 0;
    void *ctx = create_zmq_ctx();
    memset(&record, 0, sizeof record);
    CHECK(ctx != NULL && create_bm_zmq_ctx() == ctx);
    CHECK(send_message(ctx, &record, 0, &result, 5) == OSDPROBE_EINVAL);
    destroy_zmq_ctx();
  }
  {
    network_card_info net;
    double rate = -1.0;
    CHECK(get_current_network_card_info(NULL) == OSDPROBE_EINVAL);
    CHECK(get_current_network_card_info(&net) == OSDPROBE_OK && net.count <= 10);
    CHECK(calc_network_card_usage_rate(&net, NULL, &rate) == OSDPROBE_EINVAL && rate == -1.0);
  }
  {
    /* Since 1.2. This host has sysfs, and "lo" is no bond. */
    cluster_network_usage usage;
    bond_status bond;
    osd_disk_map_entry entry;
    uint32_t count = 7;
    int rc;
    CHECK(calc_cluster_network_usage(NULL, NULL, &usage) == OSDPROBE_EINVAL);
    CHECK(get_bond_status("lo", &bond) == OSDPROBE_ENOTFOUND && strcmp(bond.name, "lo") == 0);
    CHECK(get_bond_status("../lo", &bond) == OSDPROBE_EINVAL);
    CHECK(get_bond_status("lo", NULL) == OSDPROBE_EINVAL);
    CHECK(get_osd_disk_map(&entry, 1, NULL, NULL) == OSDPROBE_EINVAL);
    CHECK(get_osd_disk_map(NULL, 1, &count, NULL) == OSDPROBE_EINVAL && count == 7);
    rc = get_osd_disk_map(NULL, 0, &count, NULL);
    CHECK(rc == OSDPROBE_OK || rc == OSDPROBE_EOPEN);
    CHECK(OSDPROBE_LACP_SYNC == 0x08 && OSDPROBE_BOND_8023AD == 4 && OSDPROBE_OSD_ID_REPEATED == 4);
  }
  if (failures == 0) printf("c_api_test: all checks passed\n");
  return failures == 0 ? 0 : 1;
}
