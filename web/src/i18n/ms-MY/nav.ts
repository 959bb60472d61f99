// Texts of the "nav" namespace.
export default {
  dashboard: "Papan pemuka",
  crm: "CRM",
  waAccounts: "Akaun",
  contacts: "Kenalan",
  tags: "Tag",
  marketing: "Pemasaran",
  campaigns: "Kempen",
  occasions: "Majlis",
  reports: "Laporan",
  consent: "Persetujuan & Sekatan",
  templates: "Templat",
  tools: "Alatan",
  settings: "Tetapan",
  primaryNavigation: "Navigasi utama",
  mobileNavigation: "Navigasi padat",
  closeMenu: "Tutup menu",
};
