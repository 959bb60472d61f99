// Texts of the "accounts" namespace.
export default {
  intro: "Urus rekod akaun pemesejan tempatan, keadaan sambungan, keupayaan, pemulihan dan diagnostik.",
  empty: "Belum ada akaun pemesejan",
  emptyDetail: "Tambah akaun WhatsApp Business untuk mula menghantar templat yang diluluskan.",
  noActiveAccount: "Tiada akaun pemesejan",
  switchAccount: "Tukar akaun pemesejan",
  stateNotConfigured: "Belum dikonfigurasi",
  stateConnecting: "Sedang menyambung",
  stateConnected: "Disambungkan",
  stateDisconnected: "Terputus",
  stateReconnecting: "Menyambung semula",
  stateExpired: "Pengesahan telah tamat tempoh",
  stateError: "Memerlukan perhatian",
};
