// Texts of the "tools" namespace.
export default {
  title: "Alatan data",
  subtitle: "Operasi yang panjang menggunakan tugas tempatan yang kekal dan titik semak yang boleh dipulihkan.",
  import: "Import kenalan",
  export: "Eksport data",
  backup: "Sandaran dan pemulihan",
  importDetail: "Pemetaan CSV/TXT, pengesahan, semakan pendua dan ralat peringkat baris.",
  exportDetail: "CSV/XLSX/JSON dengan pemilihan medan dan perlindungan formula hamparan.",
  backupDetail: "Sandaran tempatan yang disahkan dengan semakan integriti dan sandaran keselamatan sebelum pemulihan.",
  untrusted: "Input tidak dipercayai disahkan",
  staging: "Direktori pementasan milik aplikasi",
  recovery: "Titik semak pembatalan dan pemulihan",
};
