// Texts of the "consent" namespace.
export default {
  title: "Persetujuan & sekatan",
  subtitle: "Simpan sejarah kebenaran yang boleh diaudit dan hentikan penghantaran tidak selamat sebelum dihantar.",
  noHistory: "Belum ada sejarah persetujuan",
  historyHelp: "Rekod persetujuan dipaparkan di sini sebaik sahaja direkodkan.",
};
