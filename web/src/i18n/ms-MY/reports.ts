// Texts of the "reports" namespace.
export default {
  title: "Laporan",
  subtitle: "Keputusan penghantaran kempen, hasil penerima, larian berulang dan ralat Meta yang direkodkan secara tempatan.",
  empty: "Belum ada laporan",
  emptyHelp: "Laporan akan dipaparkan sebaik sahaja kempen dihantar.",
  accepted: "Diterima",
  failed: "Gagal",
};
