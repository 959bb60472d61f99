// Texts of the "analytics" namespace.
export default {
  refresh: "Muat semula",
  loadError: "Analitik tempatan tidak dapat dimuatkan. Data asal anda tidak diubah.",
  loading: "Memuatkan analitik tempatan berindeks…",
  failures: "Penghantaran gagal",
  outboundAcknowledged: "Keluar disahkan",
};
