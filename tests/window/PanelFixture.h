#pragma once
// A FormFixture whose built-in cities are fetched from the local sample feed server, with the
// settings panel's clicks at hand. The save refreshes the forecast, so it needs a server.
#include <QListWidget>

#include <string>

#include "FormFixture.h"
#include "settings/Catalogue.h"
#include "support/SampleServerSuite.h"

class PanelFixture : public SampleServerSuite<FormFixture> {
protected:
    // The form (created on first use) with the built-in cities pointing at the sample server.
    TForm1& panelForm() {
        TForm1& f = form();
        for (int i = 0; i < kBuiltInCount; ++i) {
            cityFeedUrls[i] = server_->url("/weather/rss/local/" + std::string(kBuiltInCities[i].locationCode) +
                                           "?cm_ven=LWO&cm_cat=rss&par=LWO_rss");
        }
        return f;
    }
    static std::string feedUrl(const std::string& path) { return server_->url(path); }

    // The settings glyph's click, as the message loop runs it; a save until its refresh has
    // ended.
    static void clickSettings(TForm1& f) { runAndWait(f, &TForm1::Image5Click); }
    static bool panelOpen(const TForm1& f) { return !f.Label12->isHidden(); }

    // The list's entries as shown.
    static std::vector<QString> listEntries(const TForm1& f) {
        std::vector<QString> out;
        for (int i = 0; i < f.ListBox1->count(); ++i) out.push_back(f.ListBox1->item(i)->text());
        return out;
    }
    // The only selected entry, -1 for none, -2 for more than one.
    static int selectedEntry(const TForm1& f) {
        const auto items = f.ListBox1->selectedItems();
        if (items.size() > 1) return -2;
        return items.isEmpty() ? -1 : f.ListBox1->row(items[0]);
    }
};
